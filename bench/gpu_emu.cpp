// The emulated GPU device against OpenMP on the same machine: a shared-memory tree reduction over
// 256 x 256 x 16 cells against an OpenMP reduction, and an empty kernel over 10^6 threads against
// an OpenMP loop of 10^6 iterations. The ratios are emulation speed, not device figures.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "gpu/cuda_api.h"

void bench_launch_tree_reduction(std::size_t n, const float* values, double* total);
void bench_launch_empty(std::size_t n);

namespace {

constexpr std::size_t CELLS = 256 * 256 * 16;
constexpr std::size_t THREADS = 1000000;

void BM_EmulatedTreeReduction(benchmark::State& state)
{
    std::vector<float> host(CELLS, 0.25f);
    float* values = nullptr;
    double* total = nullptr;
    cudaMalloc(&values, CELLS * sizeof(float));
    cudaMalloc(&total, sizeof(double));
    cudaMemcpy(values, host.data(), CELLS * sizeof(float), cudaMemcpyHostToDevice);
    double sum = 0.0;
    for (auto _ : state) {
        const double zero = 0.0;
        cudaMemcpy(total, &zero, sizeof(double), cudaMemcpyHostToDevice);
        bench_launch_tree_reduction(CELLS, values, total);
        cudaMemcpy(&sum, total, sizeof(double), cudaMemcpyDeviceToHost);
        benchmark::DoNotOptimize(sum);
    }
    if (sum != 0.25 * CELLS) state.SkipWithError("wrong sum");
    cudaFree(values);
    cudaFree(total);
}
BENCHMARK(BM_EmulatedTreeReduction)->Unit(benchmark::kMillisecond);

void BM_OpenMPReduction(benchmark::State& state)
{
    std::vector<float> host(CELLS, 0.25f);
    const int n = static_cast<int>(CELLS);
    for (auto _ : state) {
        double sum = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sum)
        for (int i = 0; i < n; i++) sum += host[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OpenMPReduction)->Unit(benchmark::kMillisecond);

void BM_EmulatedEmptyKernel(benchmark::State& state)
{
    for (auto _ : state) bench_launch_empty(THREADS);
}
BENCHMARK(BM_EmulatedEmptyKernel)->Unit(benchmark::kMillisecond);

void BM_OpenMPEmptyLoop(benchmark::State& state)
{
    const int n = static_cast<int>(THREADS);
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; i++) asm volatile("" : : "r"(i));
    }
}
BENCHMARK(BM_OpenMPEmptyLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
