// One Monte Carlo sweep of a ferromagnetic mesh of 256 x 256 x 8 cells with no modules, at 300 K
// below a Curie temperature of 700 K: the device sweep (FMeshCUDA::Iterate_MonteCarloCUDA_Classic,
// the acceptance measured on one sweep in 100 as in a run) beside the CPU sweep
// (FMesh::Iterate_MonteCarlo_Classic_RedBlack). Sweeps per second of both are printed at the end.
//
// On the emulated device the figures are emulation speed (CPU threads running the kernels): they
// mean something on a GPU only.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "core/ConfigChange.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA.h"
#include "real_time_reporter.h"

namespace {

using bench_support::BenchOwner;

std::unique_ptr<FMesh> make_mesh(BenchOwner& owner)
{
    static SimulationSharedData tables(true);
    auto f = std::make_unique<FMesh>(Rect(DBL3(), DBL3(256e-9, 256e-9, 8e-9)), DBL3(1e-9), &owner);
    f->pMod.clear_delete();
    f->SetBaseTemperature(300.0);
    f->SetCurieTemperature(700.0, true);
    return f;
}

void BM_MonteCarloSweep_GPU_256x256x8(benchmark::State& state)
{
    BenchOwner owner;
    std::unique_ptr<FMesh> m = make_mesh(owner);
    if (m->SetGPUState(true).error_code || m->UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code || !m->pMeshCUDA) {
        state.SkipWithError("the mesh twin could not be made");
        return;
    }
    auto& twin = *static_cast<FMeshCUDA*>(m->pMeshCUDA);
    // the rate within reach of the target: measured once in 100 sweeps
    const double target = twin.Iterate_MonteCarloCUDA_Classic(30.0f, 0.5);
    for (auto _ : state) benchmark::DoNotOptimize(twin.Iterate_MonteCarloCUDA_Classic(30.0f, target));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m->M.linear_size()));
    m->SetGPUState(false);
}

void BM_MonteCarloSweep_CPU_256x256x8(benchmark::State& state)
{
    BenchOwner owner;
    std::unique_ptr<FMesh> m = make_mesh(owner);
    for (auto _ : state) {
        m->Iterate_MonteCarlo_Classic_RedBlack();
        benchmark::DoNotOptimize(m->mc_acceptance_rate);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m->M.linear_size()));
}

BENCHMARK(BM_MonteCarloSweep_GPU_256x256x8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonteCarloSweep_CPU_256x256x8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

#if defined(TAVIK_GPU_CUDA)
    std::printf("device: CUDA\n");
#else
    std::printf("device: emulated (CPU threads): the figures are emulation speed, not a device figure\n");
#endif
    auto g = reporter.real_time.find("BM_MonteCarloSweep_GPU_256x256x8"), c = reporter.real_time.find("BM_MonteCarloSweep_CPU_256x256x8");
    if (g != reporter.real_time.end() && c != reporter.real_time.end() && g->second > 0.0 && c->second > 0.0)
        std::printf("sweeps per second: device %.2f, CPU %.2f (device / CPU = %.3f)\n", 1e3 / g->second, 1e3 / c->second,
                    c->second / g->second);
    return 0;
}
