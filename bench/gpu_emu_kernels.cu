// Kernels of the emulated-device benchmark.

#include "gpu/cuda_api.h"

namespace {

__global__ void bench_tree_reduction(std::size_t n, const float* values, double* total)
{
    __shared__ float partial[128];
    const std::size_t i = static_cast<std::size_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    partial[threadIdx.x] = i < n ? values[i] : 0.0f;
    __syncthreads();
    for (unsigned s = blockDim.x / 2; s > 0; s >>= 1) {
        if (threadIdx.x < s) partial[threadIdx.x] += partial[threadIdx.x + s];
        __syncthreads();
    }
    if (threadIdx.x == 0) atomicAdd(total, static_cast<double>(partial[0]));
}

__global__ void bench_empty() {}

} // namespace

void bench_launch_tree_reduction(std::size_t n, const float* values, double* total)
{
    cu_launch(bench_tree_reduction, n, n, values, total);
}

void bench_launch_empty(std::size_t n) { cu_launch(bench_empty, n); }
