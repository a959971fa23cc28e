#include "reduce_kernels.h"

#include "gpu/cuReductions.h"

namespace {

__global__ void __launch_bounds__(1024) sum_blocksize1024_kernel(const float* values, std::size_t count, float* sum)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(1024);
    const std::size_t idx = blockIdx.x * blockDim.x + threadIdx.x;
    cu_reduce::reduction_sum_blocksize1024(idx < count ? values[idx] : 0.0f, idx < count, *sum);
}

__global__ void delta_kernel(const float* values, std::size_t count, float reference, float* largest)
{
    const std::size_t idx = blockIdx.x * blockDim.x + threadIdx.x;
    cu_reduce::reduction_delta(idx < count ? values[idx] : 0.0f, idx < count, reference, *largest);
}

__global__ void max_kernel(const float* values, std::size_t count, float* largest)
{
    const std::size_t idx = blockIdx.x * blockDim.x + threadIdx.x;
    cu_reduce::reduction_max(idx < count ? values[idx] : 0.0f, idx < count, *largest);
}

} // namespace

void launch_sum_blocksize1024(const float* values, std::size_t count, float* sum)
{
    TAVIK_LAUNCH(sum_blocksize1024_kernel, dim3(static_cast<unsigned>((count + 1024) / 1024)), dim3(1024), values, count, sum);
}

void launch_delta(const float* values, std::size_t count, float reference, float* largest)
{
    cu_launch(delta_kernel, count, values, count, reference, largest);
}

void launch_max(const float* values, std::size_t count, float* largest)
{
    cu_launch(max_kernel, count, values, count, largest);
}
