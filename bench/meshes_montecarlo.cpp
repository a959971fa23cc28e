// One Monte Carlo sweep of a ferromagnetic mesh of 256 x 256 x 8 cells with no modules, in moves
// per second, beside a plain loop over the same cells doing the same four random draws, one exp
// and one sqrt per cell.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "bench_support.h"
#include "core/ThreadRandom.h"
#include "meshes/FMesh.h"

namespace {

using bench_support::BenchOwner;

FMesh& mesh()
{
    static BenchOwner owner;
    static std::unique_ptr<FMesh> m = [] {
        static SimulationSharedData tables(true);
        auto f = std::make_unique<FMesh>(Rect(DBL3(), DBL3(256e-9, 256e-9, 8e-9)), DBL3(1e-9), &owner);
        f->pMod.clear_delete();
        f->SetBaseTemperature(300.0);
        f->SetCurieTemperature(700.0, true);
        return f;
    }();
    return *m;
}

void BM_MonteCarloSweep(benchmark::State& state)
{
    FMesh& m = mesh();
    for (auto _ : state) {
        m.Iterate_MonteCarlo_Classic_RedBlack();
        benchmark::DoNotOptimize(m.mc_acceptance_rate);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)m.M.linear_size());
}

// the same cells in the same order: four draws, one exp, one sqrt each
void BM_ReferenceLoop(benchmark::State& state)
{
    FMesh& m = mesh();
    ThreadRandom prng(7);
    const int nx = (int)m.n.x, ny = (int)m.n.y, nz = (int)m.n.z;
    VEC_VC<DBL3>& M = m.M;
    for (auto _ : state) {
        double sum = 0.0;
        for (int colour = 0; colour < 2; colour++) {
#pragma omp parallel for schedule(static) reduction(+ : sum)
            for (int r = 0; r < ny * nz; r++) {
                const int j = r % ny, k = (r / ny) % nz;
                for (int i = (j + k + colour) & 1; i < nx; i += 2) {
                    const int idx = i + (j + k * ny) * nx;
                    const double u1 = prng.rand(), u2 = prng.rand(), u3 = prng.rand(), u4 = prng.rand();
                    const DBL3 v = M[idx];
                    sum += std::exp(-(u1 + u2) * v.x * 1e-6) * std::sqrt(u3 + v.y * v.y) + u4;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)m.M.linear_size());
}

}  // namespace

BENCHMARK(BM_MonteCarloSweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
