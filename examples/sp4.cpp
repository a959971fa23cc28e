// Standard problem 4 through the super-mesh: a permalloy film of 500 nm x 125 nm x 3 nm (cells
// 2.5 nm x 2.5 nm x 3 nm, Ms = 800 kA/m, A = 13 pJ/m, no anisotropy) with demag, exchange and
// the applied field is relaxed from the (1, 1, 1) direction into the S-state with damping 1, then
// switched with field 1, mu0 H = (-24.6, 4.3, 0) mT, damping 0.02, for 1 ns (RKF45, adaptive).
//
// Prints t (s), <mx>, <my>, <mz> tab-separated every 10 ps of the switching, after a comment line
// with the relaxed state.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

constexpr double MU0 = 4e-7 * M_PI;
constexpr double Ms = 8e5;

bool failed(const ErrorRecord& error, const char* what)
{
    if (!error.error_code) return false;
    std::fprintf(stderr, "%s failed: error code %d\n", what, error.error_code);
    return true;
}

DBL3 average_m(SuperMesh& sm) { return static_cast<Mesh*>(sm["sp4"])->GetAverageMagnetization(Rect()) / Ms; }

} // namespace

int main()
{
    // one line at a time, also into a pipe or a file
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();

    SuperMesh sm;
    if (failed(sm.AddMesh("sp4", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(500e-9, 125e-9, 3e-9))), "adding the mesh") ||
        failed(sm.DelMesh("permalloy"), "deleting the default mesh") ||
        failed(sm["sp4"]->SetMeshCellsize(DBL3(2.5e-9, 2.5e-9, 3e-9)), "setting the cell size"))
        return 1;
    for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE})
        if (!sm["sp4"]->IsModuleSet(id) && failed(sm.AddModule("sp4", id), "adding a module")) return 1;
    if (failed(sm.set_meshparam_value("sp4", "Ms", "8e5"), "Ms") || failed(sm.set_meshparam_value("sp4", "A", "1.3e-11"), "A") ||
        failed(sm.set_meshparam_value("sp4", "K1", "0"), "K1") || failed(sm.set_meshparam_value("sp4", "damping", "1"), "damping") ||
        failed(sm.SetODE(ODE_LLG, EVAL_RKF45), "the equation"))
        return 1;

    // relaxation from (1, 1, 1): polar angle acos(1 / sqrt 3), azimuth 45 degrees
    if (failed(sm.SetMagAngle("sp4", std::acos(1.0 / std::sqrt(3.0)) * 180.0 / M_PI, 45.0), "the start direction") ||
        failed(sm.SetField("sp4", DBL3()), "zero field") || failed(sm.InitializeAllModules(), "initialisation"))
        return 1;
    sm.SetTimeStep(1e-13);
    // until <m> moves by less than 1e-5 in 100 ps (the torque itself stays at the level the
    // step-error control leaves in the stiffest exchange modes)
    double next_check = 0.1e-9;
    DBL3 m_check = average_m(sm);
    while (sm.GetTime() < 5e-9) {
        sm.AdvanceTime();
        if (failed(sm.GetStepError(), "a relaxation step")) return 1;
        if (sm.GetTime() < next_check) continue;
        const DBL3 m = average_m(sm), dm = m - m_check;
        std::fprintf(stderr, "relaxing: t %.3e s, mxh %.3e, <m> (%.5f, %.5f, %.5f)\n", sm.GetTime(), sm.Get_mxh(), m.x,
                     m.y, m.z);
        if (std::max({std::fabs(dm.x), std::fabs(dm.y), std::fabs(dm.z)}) < 1e-5) break;
        m_check = m;
        next_check += 0.1e-9;
    }
    const DBL3 m0 = average_m(sm);
    std::printf("# relaxed after %g s: <m> = (%.5f, %.5f, %.5f), mxh %.3g\n", sm.GetTime(), m0.x, m0.y, m0.z, sm.Get_mxh());

    // field 1, from t = 0
    if (failed(sm.set_meshparam_value("sp4", "damping", "0.02"), "damping") ||
        failed(sm.SetField("sp4", DBL3(-24.6e-3, 4.3e-3, 0.0) / MU0), "field 1"))
        return 1;
    sm.ResetODE();
    sm.SetTimeStep(1e-13);
    if (failed(sm.InitializeAllModules(), "initialisation")) return 1;

    std::printf("t\tmx\tmy\tmz\n");
    // a step never ends closer than the smallest step to an output time, which the step-size
    // control would then keep as a fixed step
    const double t_close = 1e-15;
    double next_output = 0.0;
    for (;;) {
        if (sm.GetTime() >= next_output - t_close) {
            const DBL3 m = average_m(sm);
            std::printf("%.4e\t%.6f\t%.6f\t%.6f\n", next_output, m.x, m.y, m.z);
            next_output += 10e-12;
            if (next_output > 1e-9 + t_close) break;
        }
        // the step ends on the output time
        const double remaining = next_output - sm.GetTime();
        if (sm.GetTimeStep() > remaining) sm.SetTimeStep(remaining);
        sm.AdvanceTime();
        if (failed(sm.GetStepError(), "a time step")) return 1;
    }
    return 0;
}
