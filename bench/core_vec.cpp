// Bandwidth of the VEC reductions over a 256 x 256 x 64 array of VAL3<double>, beside a plain copy
// of the same array. Bytes processed are the bytes of the array read once per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "core/VEC.h"

namespace {

// Times whole-array reductions of one shared field beside a plain copy of it, so that their
// bandwidths can be compared. The field is built on first use and shared by the benchmarks, which
// fetch it before their timed loops, so the build is not part of the figures.
VEC<DBL3>& field()
{
    static VEC<DBL3> v = [] {
        VEC<DBL3> f(DBL3(1e-9), Rect(DBL3(0), DBL3(256e-9, 256e-9, 64e-9)));
        // The fixed seed repeats the same generator sequence in each run.
        std::mt19937 gen(1);
        std::uniform_real_distribution<double> u(-1, 1);
        for (size_t i = 0; i < f.linear_size(); i++) f[i] = DBL3(u(gen), u(gen), u(gen));
        return f;
    }();
    return v;
}

// 256 x 256 x 64 gives 4,194,304 elements, so with three 8-byte doubles each a pass counts
// 100,663,296 bytes.
int64_t array_bytes() { return (int64_t)(field().linear_size() * sizeof(DBL3)); }

void BM_Copy(benchmark::State& state)
{
    VEC<DBL3>& v = field();
    std::vector<DBL3> dst(v.linear_size());
    for (auto _ : state) {
        std::copy(v.quantity.begin(), v.quantity.end(), dst.begin());
        benchmark::DoNotOptimize(dst.data());
        // Nothing reads dst afterwards; the escaped pointer and this barrier make the compiler
        // treat the stored values as observed, so the copy stays in each iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

void BM_Average(benchmark::State& state)
{
    VEC<DBL3>& v = field();
    // The return value is the only product here, so keeping it alive is enough and no memory
    // barrier follows.
    for (auto _ : state) benchmark::DoNotOptimize(v.average());
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

void BM_AverageInBoxParallel(benchmark::State& state)
{
    VEC<DBL3>& v = field();
    Box box = v.whole_box();
    for (auto _ : state) benchmark::DoNotOptimize(v.average_in_box(box));
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

void BM_AverageNonemptyParallel(benchmark::State& state)
{
    VEC<DBL3>& v = field();
    for (auto _ : state) benchmark::DoNotOptimize(v.average_nonempty());
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

void BM_MinMax(benchmark::State& state)
{
    VEC<DBL3>& v = field();
    Box box = v.whole_box();
    for (auto _ : state) benchmark::DoNotOptimize(v.get_minmax(box));
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

} // namespace

// Rates are taken from wall time, since CPU time of the main thread alone would misstate work
// spread over several threads.
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Average)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AverageInBoxParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AverageNonemptyParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinMax)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
