// Bandwidth of dp_add and dp_mean over an array of 10^7 doubles, beside std::copy of the same
// array in the same run. Bytes processed are the bytes of the array (8 x 10^7) per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "dataproc/DPArrays.h"

namespace {

constexpr size_t N = 10000000;

DPArrays& store()
{
    static DPArrays dp = [] {
        DPArrays d(10000);
        std::vector<double> values(N);
        std::mt19937 gen(1);
        std::uniform_real_distribution<double> u(-1, 1);
        for (double& v : values) v = 1.0 + u(gen);
        d.set_array(0, values);
        d.set_array(1, values);
        return d;
    }();
    return dp;
}

int64_t array_bytes() { return static_cast<int64_t>(N * sizeof(double)); }

void BM_StdCopy(benchmark::State& state)
{
    DPArrays& dp = store();
    std::vector<double> dst(N);
    for (auto _ : state) {
        std::copy(dp[0].begin(), dp[0].end(), dst.begin());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

// dp_add 0 value 1: into another array of the same length
void BM_DpAdd(benchmark::State& state)
{
    DPArrays& dp = store();
    for (auto _ : state) {
        ErrorRecord error = dp.add(0, 1, 1e-3);
        benchmark::DoNotOptimize(error);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

// dp_add 1 value: in place
void BM_DpAddInPlace(benchmark::State& state)
{
    DPArrays& dp = store();
    for (auto _ : state) {
        ErrorRecord error = dp.add(1, 1, 1e-3);
        benchmark::DoNotOptimize(error);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

// dp_mean 0: the compensated sum and the deviation pass
void BM_DpMean(benchmark::State& state)
{
    DPArrays& dp = store();
    DBL2 result;
    for (auto _ : state) {
        ErrorRecord error = dp.get_mean(0, result);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(error);
    }
    state.SetBytesProcessed(state.iterations() * array_bytes());
}

} // namespace

BENCHMARK(BM_StdCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DpAdd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DpAddInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DpMean)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
