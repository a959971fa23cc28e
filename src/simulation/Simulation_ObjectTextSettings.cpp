// Interactive object texts of the program settings: transport solver settings (read as for a
// super-mesh without a transport module until it exists), GPU and memory, flags, threads, the
// script server, multilayer convolution, step control, image cropping and shape control.

#include <climits>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

using namespace object_text;

namespace {

using P = std::vector<std::string>;
using R = std::optional<ObjectTextParts>;

// The password object shows the same mask for every password: neither its characters nor its length.
const char* const passwordMask = "********";

ObjectTextParts value(const std::string& text, int minorId, int auxId, const std::string& auxText = "")
{
    return ObjectTextParts{text, minorId, auxId, auxText, io_colour::green()};
}

R flag(const Simulation&, const P& p) { return on_off(read_int(p[0]) != 0, -1); }
R flag0(const Simulation&, const P& p) { return on_off(read_int(p[0]) != 0, 0); }
R memory(const Simulation&, const P& p)
{
    unsigned long long count = TextToValue<unsigned long long>(TextWithUnit(p[0], ""));
    return value(p[0], (int)(unsigned)count, -1);
}
R number_written_back(const Simulation&, const P& p)
{
    int v = read_int(p[0]);
    return value(ValueToText(v), -1, v);
}
R multiconv(const Simulation&, const P&) { return ObjectTextParts{"N/A", 0, -1, "", io_colour::gray()}; }
R step_control(const Simulation&, const P& p) { return value(p[0], 0, 0, p[0]); }

const ObjectTextMakers makers = {
    // transport solver: without a transport module every value reads zero
    {IOKIND_POWER_SUPPLY, [](const Simulation&, const P&) -> R { return value(" ", -1, 1); }},
    {IOKIND_TSOLVER_ERROR_V, [](const Simulation&, const P&) -> R { return value(ValueToText(0.0), -1, -1); }},
    {IOKIND_TSOLVER_TIMEOUT_V, [](const Simulation&, const P&) -> R { return value(ValueToText(0), -1, -1); }},
    {IOKIND_TSOLVER_ERROR_S, [](const Simulation&, const P&) -> R { return value(ValueToText(0.0), -1, -1); }},
    {IOKIND_TSOLVER_TIMEOUT_S, [](const Simulation&, const P&) -> R { return value(ValueToText(0), -1, -1); }},
    {IOKIND_SOR_DAMPING, [](const Simulation&, const P&) -> R { return value(ValueToTextWithUnit(DBL2(0.0, 0.0), ""), -1, -1); }},
    {IOKIND_STATIC_TSOLVER, [](const Simulation& sim, const P&) -> R { return on_off(sim.static_transport_solver, 0); }},
    {IOKIND_TSOLVER_STATUS,
     [](const Simulation& sim, const P&) -> R {
         bool disabled = sim.disabled_transport_solver;
         return ObjectTextParts{disabled ? "Disabled" : "Enabled", 0, disabled ? 1 : 0, "", disabled ? io_colour::red() : io_colour::green()};
     }},
    // no GPU device is ever available in this build
    {IOKIND_CUDA_STATE,
     [](const Simulation& sim, const P& p) -> R {
         if (!sim.cudaAvailable) return ObjectTextParts{"N/A", -1, -1, "", io_colour::gray()};
         return on_off(read_int(p[0]) != 0, -1);
     }},
    {IOKIND_CUDA_DEVICE,
     [](const Simulation&, const P& p) -> R { return ObjectTextParts{"N/A", read_int(p[0]), -1, "", io_colour::gray()}; }},
    {IOKIND_GPU_FREE_MEMORY, memory},
    {IOKIND_GPU_TOTAL_MEMORY, memory},
    {IOKIND_CPU_FREE_MEMORY, memory},
    {IOKIND_CPU_TOTAL_MEMORY, memory},
    {IOKIND_SCALE_RECTS, flag},
    {IOKIND_COUPLE_TO_DIPOLES, flag},
    {IOKIND_ERROR_LOG, flag},
    {IOKIND_THREADS, number_written_back},
    {IOKIND_SERVER_PORT, [](const Simulation&, const P& p) -> R { return value(p[0], -1, read_int(p[0])); }},
    {IOKIND_SERVER_PASSWORD,
     [](const Simulation&, const P& p) -> R {
         if (p[0].empty()) return value(" ", -1, 0);
         return value(passwordMask, -1, 0, passwordMask);
     }},
    {IOKIND_SERVER_SLEEP, number_written_back},
    {IOKIND_EXCHANGE_COUPLED_MESHES,
     [](const Simulation& sim, const P& p) -> R {
         int index = read_int(p[0]);
         if (index < 0 || index >= sim.SMesh.size()) return std::nullopt;
         MeshBase* mesh = sim.SMesh.pMesh[index];
         if (!mesh->MagneticComputationEnabled()) return ObjectTextParts{"N/A", mesh->get_id(), -1, "", io_colour::gray()};
         return ObjectTextParts{"Off", mesh->get_id(), 0, "", io_colour::red()};
     }},
    {IOKIND_MULTICONV, multiconv},
    {IOKIND_MULTICONV_2D, multiconv},
    {IOKIND_MULTICONV_DEFAULT_N, multiconv},
    {IOKIND_MULTICONV_COMMON_N, [](const Simulation&, const P&) -> R { return ObjectTextParts{"N/A", 0, -1, "0, 0, 0", io_colour::gray()}; }},
    {IOKIND_GPU_KERNELS,
     [](const Simulation&, const P& p) -> R {
         int v = read_int(p[0]);
         ObjectTextParts o = on_off(v != 0, 0);
         o.auxId = v != 0 ? v : 0;
         return o;
     }},
    // the materials database file (empty until there is a materials database)
    {IOKIND_MATERIALS_DB, [](const Simulation&, const P& p) -> R { return value(p[0], 0, 0, p[0]); }},
    {IOKIND_ASTEP_ERR_FAIL, step_control},
    {IOKIND_ASTEP_DT_INCR, step_control},
    {IOKIND_ASTEP_DT_MIN, step_control},
    {IOKIND_ASTEP_DT_MAX, step_control},
    {IOKIND_INDIVIDUAL_SHAPE, flag0},
    {IOKIND_IMAGE_CROPPING, [](const Simulation&, const P&) -> R { return value("0, 0, 1, 1", 0, 0, "0, 0, 1, 1"); }},
    {IOKIND_MC_COMPUTEFIELDS, [](const Simulation&, const P& p) -> R { return on_off(read_int(p[0]) != 0, 0, "Enabled", "Disabled"); }},
};

} // namespace

const ObjectTextMakers& object_text_makers_settings() { return makers; }
