// The super-mesh on a permalloy cube of 128 x 128 x 64 cells of 2 nm (demag and exchange, no
// applied field, damping 0.5, RKF45), or with "film" on the standard-problem-4 film (500 nm x
// 125 nm x 3 nm, 200 x 50 x 1 cells, demag, exchange and the applied field (-24.6, 4.3, 0) mT,
// damping 0.02), the path the program's time steps take:
//
// - Demag: the demag module's field alone (its convolution, added into the effective field);
// - ComputeFields: one full evaluation of the super-mesh (every module);
// - AdvanceTime: one RKF45 time step (six evaluations and the step engine's passes).
//
// The three are measured in turn, round after round, so that they share the machine's load; the
// fastest of each is kept. Printed: the times, a step over six evaluations, and an evaluation
// over its demag convolution. With "span=T" (seconds), a plain loop of AdvanceTime then runs a
// fresh mesh from its start state for T of simulated time, as a run of the program with a stage
// ending at T does, and prints its steps and mean time per step (rejected steps included): the
// figure a run of the program compares with. Arguments: thread counts (default: the threads in
// force), "rounds=R" (default 12 on the cube, 2000 on the film), "span=T" and "film". Not a test:
// started by hand on an optimised build.

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

bool failed(const ErrorRecord& error, const char* what)
{
    if (!error.error_code) return false;
    std::fprintf(stderr, "%s failed: error code %d\n", what, error.error_code);
    return true;
}

constexpr double MU0 = 4e-7 * 3.141592653589793;

bool set_up_film(SuperMesh& sm)
{
    if (failed(sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(500e-9, 125e-9, 3e-9))), "adding the mesh") ||
        failed(sm.DelMesh("permalloy"), "deleting the default mesh") ||
        failed(sm["film"]->SetMeshCellsize(DBL3(2.5e-9, 2.5e-9, 3e-9)), "setting the cell size"))
        return false;
    for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE})
        if (!sm["film"]->IsModuleSet(id) && failed(sm.AddModule("film", id), "adding a module")) return false;
    if (failed(sm.set_meshparam_value("film", "K1", "0"), "K1") || failed(sm.SetODE(ODE_LLG, EVAL_RKF45), "the equation") ||
        failed(sm.SetMagAngle("film", 54.7356, 45.0), "the start direction") ||
        failed(sm.SetField("film", DBL3(-24.6e-3, 4.3e-3, 0.0) / MU0), "the applied field") ||
        failed(sm.InitializeAllModules(), "initialisation"))
        return false;
    sm.SetTimeStep(1e-13);
    return true;
}

bool set_up_cube(SuperMesh& sm)
{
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
        failed(sm.SetODE(ODE_LLG, EVAL_RKF45), "the equation") ||
        failed(sm.SetMagAngle("cube", 54.735610317245346, 45.0), "the start direction") ||
        failed(sm.InitializeAllModules(), "initialisation"))
        return false;
    sm.SetTimeStep(1e-13);
    return true;
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool measure(SuperMesh& sm, int threads, int rounds)
{
    omp_set_num_threads(threads);
    Modules* demag = sm.pMesh[0]->GetModule(MOD_DEMAG);
    if (!demag) {
        std::fprintf(stderr, "the demag module is not set\n");
        return false;
    }
    // a few steps first: plans, slots and pages in place, the step size settled
    for (int k = 0; k < 3; k++) sm.AdvanceTime();
    double conv = 1e300, eval = 1e300, step = 1e300;
    for (int r = 0; r < rounds; r++) {
        auto start = std::chrono::steady_clock::now();
        (void)demag->UpdateField();
        conv = std::min(conv, ms_since(start));
        start = std::chrono::steady_clock::now();
        sm.ComputeFields();
        eval = std::min(eval, ms_since(start));
        start = std::chrono::steady_clock::now();
        sm.AdvanceTime();
        step = std::min(step, ms_since(start));
        if (failed(sm.GetStepError(), "a time step")) return false;
    }
    std::printf("%d thread(s), fastest of %d: demag %.3f ms, evaluation %.3f ms, RKF45 step %.3f ms\n", threads, rounds,
                conv, eval, step);
    std::printf("  step / six evaluations %.3f, evaluation / demag %.3f\n", step / (6.0 * eval), eval / conv);
    return true;
}

// A plain loop of time steps over span seconds from the start state, ending where a stage that
// stops on the time ends (within a hundredth of a step short of span, or past it).
bool measure_span(bool film, int threads, double span)
{
    SuperMesh sm;
    if (!(film ? set_up_film(sm) : set_up_cube(sm))) return false;
    omp_set_num_threads(threads);
    long steps = 0;
    const auto start = std::chrono::steady_clock::now();
    while (span - sm.GetStageTime() >= 0.01 * sm.GetTimeStep()) {
        sm.AdvanceTime();
        if (failed(sm.GetStepError(), "a time step")) return false;
        steps++;
    }
    const double ms = ms_since(start);
    std::printf("%d thread(s), plain loop over %g s: %ld steps in %.3f s, %.3f ms per step\n", threads, span, steps,
                ms * 1e-3, steps ? ms / steps : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();
    std::vector<int> threads;
    int rounds = 0;
    bool film = false;
    double span = 0.0;
    for (int a = 1; a < argc; a++) {
        if (!std::strcmp(argv[a], "film")) film = true;
        else if (!std::strncmp(argv[a], "rounds=", 7)) rounds = std::max(1, std::atoi(argv[a] + 7));
        else if (!std::strncmp(argv[a], "span=", 5)) span = std::max(0.0, std::atof(argv[a] + 5));
        else if (std::atoi(argv[a]) > 0) threads.push_back(std::atoi(argv[a]));
    }
    if (threads.empty()) threads.push_back(omp_get_max_threads());
    if (!rounds) rounds = film ? 2000 : 12;

    SuperMesh sm;
    if (!(film ? set_up_film(sm) : set_up_cube(sm))) return 1;
    for (int t : threads)
        if (!measure(sm, t, rounds)) return 1;
    if (span > 0.0)
        for (int t : threads)
            if (!measure_span(film, t, span)) return 1;
    return 0;
}
