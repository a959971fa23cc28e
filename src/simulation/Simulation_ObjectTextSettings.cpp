// Interactive object texts of the program settings: transport solver settings (read as for a
// super-mesh without a transport module until it exists), GPU and memory, flags, threads, the
// script server, multilayer convolution, step control, image cropping and shape control.

#include <climits>

#include "simulation/Simulation.h"
#include "supermesh/SuperMeshGPU.h"
#include "transport/STransport.h"
#include "simulation/Simulation_ObjectText.h"

using namespace object_text;

namespace {

using P = std::vector<std::string>;
using R = std::optional<ObjectTextParts>;

// Default form of a setting: green, with an empty aux text unless the caller gives one. Gray and
// red objects are built directly instead.
ObjectTextParts value(const std::string& text, int minorId, int auxId, const std::string& auxText = "")
{
    return ObjectTextParts{text, minorId, auxId, auxText, io_colour::green()};
}

// Any number other than 0 counts as on. flag0 differs only in passing 0 instead of -1 to on_off.
R flag(const Simulation&, const P& p) { return on_off(read_int(p[0]) != 0, -1); }
R flag0(const Simulation&, const P& p) { return on_off(read_int(p[0]) != 0, 0); }
R memory(const Simulation&, const P& p)
{
    // Byte counts can exceed 32 bits, so the text is parsed as unsigned long long. The shown text
    // keeps the full number, but the minor id takes only its low 32 bits: 4294967301 leaves 5.
    unsigned long long count = TextToValue<unsigned long long>(TextWithUnit(p[0], ""));
    return value(p[0], (int)(unsigned)count, -1);
}
R number_written_back(const Simulation&, const P& p)
{
    // The shown text is written from the parsed number, not copied from the caller, so the text
    // and the aux id agree. The server port below keeps the caller's text instead.
    int v = read_int(p[0]);
    return value(ValueToText(v), -1, v);
}
R multiconv(const Simulation&, const P&) { return ObjectTextParts{"N/A", 0, -1, "", io_colour::gray()}; }
// a value shown as the caller wrote it, kept as the aux text
R step_control(const Simulation&, const P& p) { return value(p[0], 0, 0, p[0]); }

} // namespace

const STransport* super_mesh_transport(const Simulation& sim)
{
    // The first module that is an STransport wins. Without one the result is nullptr, which
    // callers in this file answer with zero or default values and not with a missing object.
    for (int i = 0; i < sim.SMesh.pSMod.size(); i++)
        if (const STransport* transport = dynamic_cast<const STransport*>(sim.SMesh.pSMod[i])) return transport;
    return nullptr;
}

std::pair<Rect, double> electrode_info(const Simulation& sim, int index)
{
    const STransport* transport = super_mesh_transport(sim);
    // Without a transport module the pair is a default rectangle and 0.0, so the electrode makers
    // can format it without a test of their own.
    return transport ? transport->GetElectrodeInfo(index) : std::pair<Rect, double>(Rect(), 0.0);
}

namespace {

R component_text(const Simulation&, const P& p)
{
    static const char* const components[] = {"x", "y", "z"};
    const int c = read_int(p[0]);
    // Only 0, 1 and 2 pick a letter; other numbers read "Auto". The aux id keeps the number as it
    // came: "1" gives "y" with aux id 1, and "-1" gives "Auto" with aux id -1.
    return ObjectTextParts{c >= 0 && c <= 2 ? components[c] : "Auto", 0, c, "", io_colour::green()};
}

R length_in_metres(const std::string& text)
{
    // The text is parsed as three values and written out again, so the object holds the program's
    // own formatting and not the caller's. Both steps use the unit "m" and must keep the same one.
    const std::string t = ValueToTextWithUnit(TextToValue<DBL3>(TextWithUnit(text, "m")), "m");
    return value(t, 0, 0, t);
}

// The caller's text is shown unchanged, and the aux id holds the integer read from it. The aux
// text stays empty.
R threshold(const Simulation&, const P& p) { return value(p[0], 0, read_int(p[0])); }

const ObjectTextMakers settings_makers = {
    // electrodes of the super-mesh transport module; without it every electrode reads as zero
    {IOKIND_ELECTRODE_RECT,
     [](const Simulation& sim, const P& p) -> R {
         const int index = read_int(p[0]);
         const STransport* transport = super_mesh_transport(sim);
         const std::string t = ValueToTextWithUnit(electrode_info(sim, index).first, "m");
         // The minor id is the electrode's own id, asked from the module, and the aux id its
         // index. Without a module there is no id to ask for and 0 is used.
         return value(t, transport ? transport->GetElectrodeId(index) : 0, index, t);
     }},
    {IOKIND_ELECTRODE_POTENTIAL,
     [](const Simulation& sim, const P& p) -> R {
         const int index = read_int(p[0]);
         const std::string t = ValueToTextWithUnit(electrode_info(sim, index).second, "V");
         // The index sits in the minor id here and the aux id is 0, unlike the rectangle kind
         // above, which holds the index in the aux id.
         return value(t, index, 0, t);
     }},
    {IOKIND_ELECTRODE_GROUND,
     [](const Simulation& sim, const P& p) -> R {
         const int index = read_int(p[0]);
         const STransport* transport = super_mesh_transport(sim);
         // The null test comes first, so without a transport module no electrode reads as ground
         // and each one shows red with aux id 0.
         const bool ground = transport && transport->GetGroundElectrodeIndex() == index;
         return ObjectTextParts{"Grnd", index, ground ? 1 : 0, "", ground ? io_colour::green() : io_colour::red()};
     }},
    {IOKIND_DWPOS_COMPONENT, component_text},
    {IOKIND_SHAPE_ROTATION, step_control},
    {IOKIND_SHAPE_REPETITIONS, step_control},
    {IOKIND_SHAPE_DISPLACEMENT, [](const Simulation&, const P& p) -> R { return length_in_metres(p[0]); }},
    {IOKIND_SHAPE_METHOD, step_control},
    {IOKIND_DISPLAY_DETAIL,
     [](const Simulation&, const P& p) -> R {
         // Parsed and rewritten like length_in_metres, but for a single number instead of three.
         const std::string t = ValueToTextWithUnit(TextToValue<double>(TextWithUnit(p[0], "m")), "m");
         return value(t, 0, 0, t);
     }},
    {IOKIND_RENDER_THRESHOLD_1, threshold},
    {IOKIND_RENDER_THRESHOLD_2, threshold},
    {IOKIND_RENDER_THRESHOLD_3, threshold},
    // transport solver settings; without a transport module every value reads zero
    {IOKIND_POWER_SUPPLY,
     [](const Simulation& sim, const P&) -> R {
         // a blank the refresher fills: the aux id is the opposite of the mode, so the first
         // refresh always writes it
         const STransport* t = super_mesh_transport(sim);
         // The condition covers the missing module too: a constant current source gives aux id 0,
         // while a module in the other mode, or no module, gives 1.
         return value(" ", -1, t && t->constant_current_source ? 0 : 1);
     }},
    {IOKIND_TSOLVER_ERROR_V,
     [](const Simulation& sim, const P&) -> R {
         const STransport* t = super_mesh_transport(sim);
         // The error and iteration kinds share this form: the module's member, or a zero of the
         // matching type so that it is formatted alike.
         return value(ValueToText(t ? t->errorMaxLaplace : 0.0), -1, -1);
     }},
    {IOKIND_TSOLVER_TIMEOUT_V,
     [](const Simulation& sim, const P&) -> R {
         const STransport* t = super_mesh_transport(sim);
         return value(ValueToText(t ? t->maxLaplaceIterations : 0), -1, -1);
     }},
    {IOKIND_TSOLVER_ERROR_S,
     [](const Simulation& sim, const P&) -> R {
         const STransport* t = super_mesh_transport(sim);
         return value(ValueToText(t ? t->s_errorMax : 0.0), -1, -1);
     }},
    {IOKIND_TSOLVER_TIMEOUT_S,
     [](const Simulation& sim, const P&) -> R {
         const STransport* t = super_mesh_transport(sim);
         return value(ValueToText(t ? t->s_maxIterations : 0), -1, -1);
     }},
    {IOKIND_SOR_DAMPING,
     [](const Simulation& sim, const P&) -> R {
         const STransport* t = super_mesh_transport(sim);
         // The fallback is a pair because GetSORDamping gives two values, so two numbers are shown
         // with or without the module.
         return value(ValueToTextWithUnit(t ? t->GetSORDamping() : DBL2(0.0, 0.0), ""), -1, -1);
     }},
    {IOKIND_STATIC_TSOLVER, [](const Simulation& sim, const P&) -> R { return on_off(sim.static_transport_solver, 0); }},
    {IOKIND_TSOLVER_STATUS,
     [](const Simulation& sim, const P&) -> R {
         bool disabled = sim.disabled_transport_solver;
         // The aux id follows the disabled flag, not the shown state: "Enabled" goes with 0 and
         // "Disabled" with 1.
         return ObjectTextParts{disabled ? "Disabled" : "Enabled", 0, disabled ? 1 : 0, "", disabled ? io_colour::red() : io_colour::green()};
     }},
    {IOKIND_CUDA_STATE,
     [](const Simulation& sim, const P& p) -> R {
         // Availability decides before the parameter is read: without CUDA the object is a gray
         // "N/A" even if the caller asks for on.
         if (!sim.cudaAvailable) return ObjectTextParts{"N/A", -1, -1, "", io_colour::gray()};
         return on_off(read_int(p[0]) != 0, -1);
     }},
    // a device of this build's compute capability can be chosen (red until the state refresher
    // marks the selected one green); another is shown gray and left as it is
    {IOKIND_CUDA_DEVICE,
     [](const Simulation& sim, const P& p) -> R {
         const int device = read_int(p[0]);
         // The range test must precede the indexing of the device list. With two devices, "0" and
         // "1" pass, while "2" gives a gray "N/A" that still carries 2 as its minor id.
         if (!sim.cudaAvailable || device < 0 || device >= (int)sim.cudaDeviceList.size())
             return ObjectTextParts{"N/A", device, -1, "", io_colour::gray()};
         const CUDADeviceInfo& entry = sim.cudaDeviceList[device];
         // The capability has to match exactly; a higher one does not qualify. Aux id 0 marks a
         // device that can be chosen and -1 one that cannot.
         if (entry.compute_capability == BUILD_COMPUTE_CAPABILITY) return ObjectTextParts{entry.description, device, 0, "", io_colour::red()};
         return ObjectTextParts{entry.description, device, -1, "", io_colour::gray()};
     }},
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
         // The password is only tested for being empty and does not enter the object. Without one
         // the text is a single space; with one the mask fills both the shown text and the aux
         // text.
         if (p[0].empty()) return value(" ", -1, 0);
         return value(password_mask, -1, 0, password_mask);
     }},
    {IOKIND_SERVER_SLEEP, number_written_back},
    {IOKIND_EXCHANGE_COUPLED_MESHES,
     [](const Simulation& sim, const P& p) -> R {
         int index = read_int(p[0]);
         // p[0] is a position in the mesh list, so one outside it yields no object. This differs
         // from a mesh without magnetic computation, which exists and gets a gray "N/A".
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
         // on_off settles the text and colour from a yes or no, so the number itself is put back
         // here: "2" shows as on and carries aux id 2, "0" shows as off and carries 0.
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

// Returns the private table by reference, so the entries exist once and a new setting is added
// only in the table above.
const ObjectTextMakers& object_text_makers_settings() { return settings_makers; }
