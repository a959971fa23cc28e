// The cost of the run loop: iterations per second of a run of the simulation (its own thread,
// the command-mutex try-lock, the save and stop tests, a data row every 10 iterations, the
// display refresh every 100) against a plain loop of SuperMesh::AdvanceTime on the same mesh.
//
// A 64 x 64 x 1 film of 5 nm cells with exchange and applied field, LLG with RK4 at a fixed
// time step, so that every iteration costs the same; both start from the same state for each
// batch of 2000 iterations. The time of a batch is the process's CPU time (the work of the loop
// thread included, the main thread's polling too), so that a loaded machine does not swamp the
// difference; run it with OMP_NUM_THREADS=1 for a clean figure. The ratio run / plain loop
// (time per iteration) is printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "ratio_main.h"
#include "simulation/Simulation.h"
#include "solvers/ODEDefs.h"
#include "ui/TerminalDisplay.h"

namespace {

constexpr int BATCH = 2000;

// One simulation for both benchmarks, printing nowhere.
struct Film {
    std::ofstream sink{"/dev/null"};
    Simulation sim;

    Film()
    {
        sim.SetDisplay(std::make_unique<TerminalDisplay>(sink, false));
        sim.log_errors = false;
        SuperMesh& sm = sim.SMesh;
        (void)sm.AddMesh("film", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(320e-9, 320e-9, 5e-9)));
        (void)sm.DelMesh("permalloy");
        (void)sm["film"]->SetMeshCellsize(DBL3(5e-9));
        if (sm["film"]->IsModuleSet(MOD_DEMAG)) (void)sm.DelModule("film", MOD_DEMAG);
        for (int id : {MOD_EXCHANGE, MOD_ZEEMAN})
            if (!sm["film"]->IsModuleSet(id)) (void)sm.AddModule("film", id);
        (void)sm.SetODE(ODE_LLG, EVAL_RK4);

        // one Relax stage that ends after a batch, saving a row every 10 iterations
        sim.SetStageStopCondition(0, STAGESTOP_ITERATIONS);
        SimulationSharedData::simStages[0].set_stopvalue(BATCH);
        sim.SetStageDataSaveCondition(0, DATASAVE_ITER);
        SimulationSharedData::simStages[0].set_dsavevalue(10);
    }

    // the same starting state for every batch
    void restart()
    {
        sim.ResetSimulation();
        (void)sim.SMesh.SetMagAngle("film", 45.0, 0.0);
        (void)sim.SMesh.SetField("film", DBL3(0, 0, 1e5));
        sim.SMesh.SetTimeStep(1e-13);
    }
};

Film& film()
{
    static Film f;
    return f;
}

void BM_PlainAdvanceTime(benchmark::State& state)
{
    Film& f = film();
    for (auto _ : state) {
        f.restart();
        const double start = bench_ratio::process_cpu_seconds();
        (void)f.sim.SMesh.InitializeAllModules();
        for (int i = 0; i < BATCH; i++) f.sim.SMesh.AdvanceTime();
        state.SetIterationTime(bench_ratio::process_cpu_seconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_RunLoop(benchmark::State& state)
{
    Film& f = film();
    for (auto _ : state) {
        f.restart();
        const double start = bench_ratio::process_cpu_seconds();
        // start, BATCH iterations, the stop queued at the end of the schedule
        f.sim.RunSimulation();
        while (f.sim.IsSimulationRunning() || f.sim.is_thread_running(THREADSLOT_STOPATEND))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(bench_ratio::process_cpu_seconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

} // namespace

BENCHMARK(BM_PlainAdvanceTime)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunLoop)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    return bench_ratio::run_and_print_ratio(argc, argv, "BM_RunLoop", "BM_PlainAdvanceTime", BATCH, "run loop / plain AdvanceTime");
}
