// Relaxation to mxh 1e-4 by a Relax stage: iterations and wall time of LLG with RKF45 (damping
// 0.5; its step held inside the stability region of the stiffest exchange mode) against the
// damping-only equation with steepest descent, on two meshes, all in one run:
//   - the default permalloy mesh (80 x 80 x 10 nm, 5 nm cells) from its start state;
//   - a 256 x 64 x 1 film of 2 nm cells (512 x 128 x 2 nm, permalloy) from its start state.
// Every case runs on a fresh mesh through the run loop (its own thread, as "run" does); the
// ratios LLG / descent of iterations and of wall time are printed at the end. Wall time depends
// on the machine's load: compare the ratios of one run, not times between runs.
//
// Usage: bench_relax_stiff [threads]   (default: all processors)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace {

struct Outcome {
    int iterations = 0;
    double seconds = 0.0, mxh = 0.0;
    bool stopped = false;
};

struct MeshCase {
    const char* name;
    bool default_mesh;
    DBL3 size;
    double cell;
};

Outcome relax(const MeshCase& c, bool llg, int threads)
{
    std::ofstream sink("/dev/null");
    Simulation sim;
    sim.SetDisplay(std::make_unique<TerminalDisplay>(sink, false));
    sim.log_errors = false;
    if (threads > 0) sim.OmpThreads = threads;
    SuperMesh& sm = sim.SMesh;
    std::string mesh = "permalloy";
    if (!c.default_mesh) {
        mesh = "film";
        (void)sm.AddMesh(mesh, MESHTYPE_FERROMAGNETIC, Rect(DBL3(), c.size));
        (void)sm[mesh]->SetMeshCellsize(DBL3(c.cell));
        for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN})
            if (!sm[mesh]->IsModuleSet(id)) (void)sm.AddModule(mesh, id);
        sim.DeleteOtherMeshes(mesh);
    }
    if (llg) {
        sim.ExecuteCommand("setode LLG RKF45");
        (void)sm.set_meshparam_value(mesh, "damping", "0.5");
    }
    else sim.ExecuteCommand("setode LLGStatic SDesc");
    sim.ExecuteCommand("setstage Relax");
    sim.ExecuteCommand("editstagestop 0 mxh 1e-4");

    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    // a guard against a run that never ends: an hour
    const auto until = start + std::chrono::hours(1);
    sim.RunSimulation();
    while (sim.IsSimulationRunning() || sim.is_thread_running(THREADSLOT_STOPATEND)) {
        if (std::chrono::steady_clock::now() > until) {
            sim.StopSimulation();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.iterations = sm.GetIteration();
    o.mxh = sm.odeSolver.mxh;
    o.stopped = o.mxh <= 1e-4;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const MeshCase cases[] = {
        {"default permalloy mesh", true, DBL3(), 0.0},
        {"256 x 64 x 1 film of 2 nm", false, DBL3(512e-9, 128e-9, 2e-9), 2e-9},
    };
    for (const MeshCase& c : cases) {
        const Outcome sd = relax(c, false, threads);
        const Outcome rk = relax(c, true, threads);
        std::printf("%s\n", c.name);
        std::printf("  LLGStatic/SDesc:     %8d iterations  %8.2f s  mxh %.3g%s\n", sd.iterations, sd.seconds, sd.mxh,
                    sd.stopped ? "" : "  (not stopped)");
        std::printf("  LLG/RKF45 (a = 0.5): %8d iterations  %8.2f s  mxh %.3g%s\n", rk.iterations, rk.seconds, rk.mxh,
                    rk.stopped ? "" : "  (not stopped)");
        std::printf("  LLG / descent: iterations %.2f, wall time %.2f\n", double(rk.iterations) / sd.iterations,
                    rk.seconds / sd.seconds);
        std::fflush(stdout);
    }
    return 0;
}
