// Standard problem 4 through the super-mesh: the film (500 nm x 125 nm x 3 nm, 200 x 50 x 1
// cells; demag, exchange and applied field) relaxed once into the S-state, then 1 ns of
// switching in field 1 (mu0 H = (-24.6, 4.3, 0) mT, damping 0.02) from that same state for each
// of: RKF45 and RKDP54, without and with the demag evaluation speed-up at its step level (1),
// on 1 and on 8 threads. Prints the wall time of each run, its steps, the ratios of the runs to
// the RKF45 run without speed-up on 1 thread, and <m> at 1 ns (the accuracy the speed stands
// at). A run of minutes: not a test.
//
// Arguments: thread counts to run (default 1 8).

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

constexpr double MU0 = 4e-7 * M_PI;
constexpr double Ms = 8e5;

Mesh& film(SuperMesh& sm) { return *static_cast<Mesh*>(sm["sp4"]); }
DBL3 average_m(SuperMesh& sm) { return film(sm).GetAverageMagnetization(Rect()) / Ms; }

bool failed(const ErrorRecord& e, const char* what)
{
    if (!e.error_code) return false;
    std::fprintf(stderr, "%s failed\n", what);
    return true;
}

bool set_up(SuperMesh& sm)
{
    if (failed(sm.AddMesh("sp4", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(500e-9, 125e-9, 3e-9))), "AddMesh")) return false;
    if (failed(sm.DelMesh("permalloy"), "DelMesh")) return false;
    if (failed(sm["sp4"]->SetMeshCellsize(DBL3(2.5e-9, 2.5e-9, 3e-9)), "SetMeshCellsize")) return false;
    for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE})
        if (!sm["sp4"]->IsModuleSet(id) && failed(sm.AddModule("sp4", id), "AddModule")) return false;
    if (failed(sm.set_meshparam_value("sp4", "Ms", "8e5"), "Ms") || failed(sm.set_meshparam_value("sp4", "A", "1.3e-11"), "A") ||
        failed(sm.set_meshparam_value("sp4", "K1", "0"), "K1") || failed(sm.set_meshparam_value("sp4", "damping", "1"), "damping"))
        return false;
    return !failed(sm.SetODE(ODE_LLG, EVAL_RKF45), "SetODE");
}

// from the (1, 1, 1) direction with damping 1 until <m> moves by less than 1e-5 in 100 ps
bool relax(SuperMesh& sm)
{
    if (failed(sm.SetMagAngle("sp4", std::acos(1.0 / std::sqrt(3.0)) * 180.0 / M_PI, 45.0), "SetMagAngle")) return false;
    if (failed(sm.SetField("sp4", DBL3()), "SetField")) return false;
    if (failed(sm.InitializeAllModules(), "InitializeAllModules")) return false;
    sm.SetTimeStep(1e-13);
    double next_check = 0.1e-9;
    DBL3 m_check = average_m(sm);
    while (sm.GetTime() < 5e-9) {
        sm.AdvanceTime();
        if (failed(sm.GetStepError(), "relaxation step")) return false;
        if (sm.GetTime() < next_check) continue;
        const DBL3 m = average_m(sm), dm = m - m_check;
        if (std::max({std::fabs(dm.x), std::fabs(dm.y), std::fabs(dm.z)}) < 1e-5) return true;
        m_check = m;
        next_check += 0.1e-9;
    }
    std::fprintf(stderr, "the film did not relax within 5 ns\n");
    return false;
}

struct Run {
    int method, speedup, threads;
    double seconds = 0.0;
    int steps = 0;
    DBL3 m;
};

// field 1 from the S-state for 1 ns; the last step ends on 1 ns
bool switch_film(SuperMesh& sm, const std::vector<DBL3>& s_state, Run& run)
{
    Mesh& mesh = film(sm);
    for (size_t i = 0; i < s_state.size(); i++) mesh.M[i] = s_state[i];
    if (failed(sm.set_meshparam_value("sp4", "damping", "0.02"), "damping")) return false;
    if (failed(sm.SetField("sp4", DBL3(-24.6e-3, 4.3e-3, 0.0) / MU0), "SetField")) return false;
    if (failed(sm.SetODE(ODE_LLG, run.method), "SetODE")) return false;
    sm.SetEvaluationSpeedup(run.speedup);
    sm.ResetODE();
    sm.SetTimeStep(1e-13);
    if (failed(sm.InitializeAllModules(), "InitializeAllModules")) return false;
    omp_set_num_threads(run.threads);

    const double t_close = 1e-15;
    const int start = sm.GetIteration();
    const auto t0 = std::chrono::steady_clock::now();
    while (sm.GetTime() < 1e-9 - t_close) {
        if (sm.GetTime() + sm.GetTimeStep() > 1e-9) sm.SetTimeStep(1e-9 - sm.GetTime());
        sm.AdvanceTime();
        if (failed(sm.GetStepError(), "switching step")) return false;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.steps = sm.GetIteration() - start;
    run.m = average_m(sm);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> thread_counts;
    for (int i = 1; i < argc; i++) {
        const int t = std::atoi(argv[i]);
        if (t < 1) {
            std::fprintf(stderr, "usage: %s [thread count ...]\n", argv[0]);
            return 1;
        }
        thread_counts.push_back(t);
    }
    if (thread_counts.empty()) thread_counts = {1, 8};

    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();
    SuperMesh sm;
    if (!set_up(sm) || film(sm).GetMeshSize() != SZ3(200, 50, 1)) return 1;
    omp_set_num_threads(thread_counts.back());
    if (!relax(sm)) return 1;
    const DBL3 s = average_m(sm);
    std::printf("S-state <m> = (%.6f, %.6f, %.6f) after %.4f ns of relaxation\n", s.x, s.y, s.z, sm.GetTime() * 1e9);
    const std::vector<DBL3> s_state(film(sm).M.data(), film(sm).M.data() + film(sm).M.linear_size());

    std::vector<Run> runs;
    for (int threads : thread_counts)
        for (int method : {EVAL_RKF45, EVAL_RKDP54})
            for (int speedup : {0, 1}) runs.push_back(Run{method, speedup, threads, 0.0, 0, DBL3()});
    for (Run& r : runs) {
        if (!switch_film(sm, s_state, r)) return 1;
        std::printf("%-6s speed-up %d, %d thread(s): %8.3f s, %5d steps, %7.1f us a step, <m>(1 ns) = (%.7f, %.7f, %.7f)\n",
                    r.method == EVAL_RKF45 ? "RKF45" : "RKDP54", r.speedup, r.threads, r.seconds, r.steps, 1e6 * r.seconds / r.steps,
                    r.m.x, r.m.y, r.m.z);
        std::fflush(stdout);
    }
    const double base = runs.front().seconds;
    std::printf("wall time relative to RKF45 without speed-up on %d thread(s):\n", runs.front().threads);
    for (const Run& r : runs)
        std::printf("  %-6s speed-up %d, %d thread(s): %.3f\n", r.method == EVAL_RKF45 ? "RKF45" : "RKDP54", r.speedup, r.threads, r.seconds / base);
    return 0;
}
