// The device's sort of key-value pairs: the toolkit's radix sort, or the emulated device's.

#include "gpu/gpu_sort.h"

#include <limits>

#include "gpu/GpuFault.h"
#include "gpu/gpu_memory.h"

#if defined(TAVIK_GPU_CUDA)
#include <cub/device/device_radix_sort.cuh>
#else
#include "platform/cuda_host/cub_radix_sort.h"
#endif

namespace {

// the work area the sort asks for count pairs (0 when it cannot say)
std::size_t sort_work_bytes(std::size_t count)
{
    std::size_t bytes = 0;
    const cudaError_t e = cub::DeviceRadixSort::SortPairs(nullptr, bytes, static_cast<const unsigned*>(nullptr),
                                                          static_cast<unsigned*>(nullptr), static_cast<const int*>(nullptr),
                                                          static_cast<int*>(nullptr), static_cast<int>(count));
    return e == cudaSuccess ? bytes : 0;
}

} // namespace

cudaError_t GpuSortScratch::reserve(std::size_t count)
{
    if (work_ && count <= capacity_) return cudaSuccess;
    clear();
    // the sort counts its items in an int
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return cudaErrorMemoryAllocation;
    const std::size_t bytes = sort_work_bytes(count);
    const std::size_t n = count ? count : 1;
    if (!bytes || cudaMalloc(reinterpret_cast<void**>(&keys_), n * sizeof(unsigned)) != cudaSuccess ||
        cudaMalloc(reinterpret_cast<void**>(&values_), n * sizeof(int)) != cudaSuccess || cudaMalloc(&work_, bytes) != cudaSuccess) {
        clear();
        return cudaErrorMemoryAllocation;
    }
    work_bytes_ = bytes;
    capacity_ = count;
    return cudaSuccess;
}

void GpuSortScratch::clear()
{
    if (keys_) cudaFree(keys_);
    if (values_) cudaFree(values_);
    if (work_) cudaFree(work_);
    keys_ = nullptr;
    values_ = nullptr;
    work_ = nullptr;
    work_bytes_ = 0;
    capacity_ = 0;
}

cudaError_t gpu_sort_by_key(GpuSortScratch& scratch, unsigned* keys, int* values, std::size_t count)
{
    if (!scratch.work_ || count > scratch.capacity_) return cudaErrorInvalidValue;
    if (count < 2) return cudaSuccess;
    std::size_t bytes = scratch.work_bytes_;
    // sorted into the scratch's buffers, then copied back
    cudaError_t e = cub::DeviceRadixSort::SortPairs(scratch.work_, bytes, static_cast<const unsigned*>(keys), scratch.keys_,
                                                    static_cast<const int*>(values), scratch.values_, static_cast<int>(count));
    // in the checked mode the sort's kernels are waited for, so that a fault names the sort
    if (e == cudaSuccess && gpu_checked()) e = cudaDeviceSynchronize();
    if (gpu_check(e, "gpu_sort_by_key") != cudaSuccess) return e;
    e = gpu_detail::checked_copy(keys, scratch.keys_, count * sizeof(unsigned), cudaMemcpyDeviceToDevice);
    if (e == cudaSuccess) e = gpu_detail::checked_copy(values, scratch.values_, count * sizeof(int), cudaMemcpyDeviceToDevice);
    return e;
}
