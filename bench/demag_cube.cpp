// A permalloy cube of 128 x 128 x 64 cells of 2 nm (Ms = 800 kA/m, A = 13 pJ/m, no anisotropy,
// damping 0.5) with demag and exchange, started uniform along (1, 1, 1), run for 50 ps of LLG
// (RKF45, adaptive step from 0.1 ps) through the super-mesh: once with full demag evaluations and
// once with the demag evaluation speed-up at level 1 (step). Prints <m> every 10 ps, the number
// of time steps and the wall time of each run, on the threads in force (OMP_NUM_THREADS).
// Not a test: a run of minutes, built with the benchmarks and started by hand.

#include <omp.h>

#include <chrono>
#include <cstdio>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

constexpr double Ms = 8e5;

bool failed(const ErrorRecord& error, const char* what)
{
    if (!error.error_code) return false;
    std::fprintf(stderr, "%s failed: error code %d\n", what, error.error_code);
    return true;
}

DBL3 average_m(SuperMesh& sm) { return static_cast<Mesh*>(sm["cube"])->GetAverageMagnetization(Rect()) / Ms; }

bool run(int speedup_level)
{
    SuperMesh sm;
    if (failed(sm.AddMesh("cube", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(256e-9, 256e-9, 128e-9))), "adding the mesh") ||
        failed(sm.DelMesh("permalloy"), "deleting the default mesh") ||
        failed(sm["cube"]->SetMeshCellsize(DBL3(2e-9)), "setting the cell size"))
        return false;
    for (int id : {MOD_DEMAG, MOD_EXCHANGE})
        if (!sm["cube"]->IsModuleSet(id) && failed(sm.AddModule("cube", id), "adding a module")) return false;
    if (sm["cube"]->IsModuleSet(MOD_ZEEMAN) && failed(sm.DelModule("cube", MOD_ZEEMAN), "removing the applied field"))
        return false;
    if (failed(sm.set_meshparam_value("cube", "Ms", "8e5"), "Ms") || failed(sm.set_meshparam_value("cube", "A", "1.3e-11"), "A") ||
        failed(sm.set_meshparam_value("cube", "K1", "0"), "K1") ||
        failed(sm.set_meshparam_value("cube", "damping", "0.5"), "damping") ||
        failed(sm.SetODE(ODE_LLG, EVAL_RKF45), "the equation"))
        return false;
    // (1, 1, 1): polar angle acos(1 / sqrt 3), azimuth 45 degrees
    if (failed(sm.SetMagAngle("cube", 54.735610317245346, 45.0), "the start direction")) return false;
    sm.SetEvaluationSpeedup(speedup_level);
    if (failed(sm.InitializeAllModules(), "initialisation")) return false;
    sm.SetTimeStep(1e-13);

    std::printf("speed-up level %d, %d threads, %zux%zux%zu cells\nt\tmx\tmy\tmz\n", speedup_level,
                omp_get_max_threads(), sm["cube"]->GetMeshSize().x, sm["cube"]->GetMeshSize().y,
                sm["cube"]->GetMeshSize().z);
    const auto start = std::chrono::steady_clock::now();
    // a step never ends closer than this to an output time
    const double t_close = 1e-15;
    double next_output = 0.0;
    int steps = 0;
    for (;;) {
        if (sm.GetTime() >= next_output - t_close) {
            const DBL3 m = average_m(sm);
            std::printf("%.4e\t%.6f\t%.6f\t%.6f\n", next_output, m.x, m.y, m.z);
            next_output += 10e-12;
            if (next_output > 50e-12 + t_close) break;
        }
        const double remaining = next_output - sm.GetTime();
        if (sm.GetTimeStep() > remaining) sm.SetTimeStep(remaining);
        sm.AdvanceTime();
        steps++;
        if (failed(sm.GetStepError(), "a time step")) return false;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("speed-up level %d: %d steps, wall time %.1f s\n\n", speedup_level, steps, wall);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();
    // "0" or "1": only that speed-up level
    if (argc > 1) return run(argv[1][0] == '1' ? 1 : 0) ? 0 : 1;
    return run(0) && run(1) ? 0 : 1;
}
