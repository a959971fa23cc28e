// Demagnetising tensor of a 512 x 512 x 1 film on its 1024 x 1024 x 1 padded grid (the diagonal
// and the Nxy tensors a demag kernel asks for), on one thread and on all threads, against the
// FFTW r2c transform of that grid (three interleaved components, one thread) that the kernel
// calculation then runs.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <omp.h>

#include <vector>

#include "demag/DemagTFunc.h"

namespace {

const INT3 n(512, 512, 1), N(1024, 1024, 1);
const DBL3 hRatios(1, 1, 0.2);

void BM_Tensor2D(benchmark::State& state)
{
    int threads = (int)state.range(0);
    int saved = omp_get_max_threads();
    omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
    VEC<DBL3> Ddiag;
    Ddiag.assign_n(SZ3(N.x, N.y, N.z), DBL3());
    std::vector<double> Dodiag((size_t)N.x * N.y);
    for (auto _ : state) {
        DemagTFunc t;
        bool ok = t.CalcTens2D_Ldia(Ddiag, n, N, hRatios, true, true, 40) &&
                  t.CalcTens2D_Lodia(Dodiag, n, N, hRatios, true, 40);
        if (!ok) state.SkipWithError("tensor calculation failed");
        benchmark::DoNotOptimize(Ddiag.data());
        benchmark::DoNotOptimize(Dodiag.data());
    }
    omp_set_num_threads(saved);
}
// 1: one thread; 0: all processors
BENCHMARK(BM_Tensor2D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFTW_r2c_3comp(benchmark::State& state)
{
    const int dims[2] = {N.y, N.x};
    const int nc = N.x / 2 + 1;
    double* in = fftw_alloc_real((size_t)3 * N.x * N.y);
    fftw_complex* out = fftw_alloc_complex((size_t)3 * nc * N.y);
    fftw_plan plan = fftw_plan_many_dft_r2c(2, dims, 3, in, nullptr, 3, 1, out, nullptr, 3, 1, FFTW_MEASURE);
    for (size_t idx = 0; idx < (size_t)3 * N.x * N.y; idx++) in[idx] = (double)(idx % 17) * 0.1;
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
BENCHMARK(BM_FFTW_r2c_3comp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
