// The cost of a data row: a run of one cell with ten "<M>" columns over a rectangle, RK4 at a
// fixed time step, with a row saved at every iteration against the same run saving none. One
// cell makes an iteration cheap, so that what a row costs (its values as text, the header's
// judgement, the hand-over to the writer) stands out; a run of BATCH iterations restarts from the
// same state each time. The time is the process's CPU time (the writer thread's included); run
// it with OMP_NUM_THREADS=1. The ratio rows / no rows (time per iteration) is printed at the end.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ratio_main.h"
#include "simulation/Simulation.h"
#include "solvers/ODEDefs.h"
#include "ui/TerminalDisplay.h"

namespace {

constexpr int BATCH = 10000;
constexpr int COLUMNS = 10;

// One simulation for both benchmarks, printing nowhere, its data file in a folder of its own.
struct Cell {
    std::ofstream sink{"/dev/null"};
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tavik_bench_rows_" + std::to_string(::getpid()));
    Simulation sim;

    Cell()
    {
        sim.SetDisplay(std::make_unique<TerminalDisplay>(sink, false));
        sim.log_errors = false;
        std::filesystem::create_directories(folder);
        SimulationSharedData::directory = folder.string() + "/";
        sim.savedataFile = "rows.txt";

        SuperMesh& sm = sim.SMesh;
        const Rect cell(DBL3(), DBL3(5e-9));
        (void)sm.AddMesh("cell", MESHTYPE_FERROMAGNETIC, cell);
        (void)sm.DelMesh("permalloy");
        (void)sm["cell"]->SetMeshCellsize(DBL3(5e-9));
        (void)sm.SetODE(ODE_LLG, EVAL_RK4);

        SimulationSharedData::saveDataList.clear();
        for (int i = 0; i < COLUMNS; i++) sim.AddSaveDataEntry(sim.outputQuantityTable.get_id_from_key("<M>"), "cell", cell);

        sim.SetStageStopCondition(0, STAGESTOP_ITERATIONS);
        SimulationSharedData::simStages[0].set_stopvalue(BATCH);
    }
    ~Cell() { std::filesystem::remove_all(folder); }

    // the same starting state for every batch, a row at every iteration or none
    void restart(bool rows)
    {
        sim.ResetSimulation();
        sim.SetStageDataSaveCondition(0, rows ? DATASAVE_ITER : DATASAVE_NONE);
        if (rows) SimulationSharedData::simStages[0].set_dsavevalue(1);
        (void)sim.SMesh.SetMagAngle("cell", 45.0, 0.0);
        sim.SMesh.SetTimeStep(1e-15);
    }
};

Cell& cell()
{
    static Cell c;
    return c;
}

void run_batch(benchmark::State& state, bool rows)
{
    Cell& c = cell();
    for (auto _ : state) {
        c.restart(rows);
        const double start = bench_ratio::process_cpu_seconds();
        // start, BATCH iterations, the stop queued at the end of the schedule (which writes the
        // rows still buffered)
        c.sim.RunSimulation();
        while (c.sim.IsSimulationRunning() || c.sim.is_thread_running(THREADSLOT_STOPATEND))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(bench_ratio::process_cpu_seconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_RunWithoutRows(benchmark::State& state) { run_batch(state, false); }
void BM_RunWithARowEachIteration(benchmark::State& state) { run_batch(state, true); }

} // namespace

BENCHMARK(BM_RunWithoutRows)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunWithARowEachIteration)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    return bench_ratio::run_and_print_ratio(argc, argv, "BM_RunWithARowEachIteration", "BM_RunWithoutRows", BATCH, "a row each iteration / no rows");
}
