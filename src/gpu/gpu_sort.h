#pragma once

// The device's sort: pairs of arrays in device memory, 32-bit unsigned keys with int values,
// ordered ascending by key, pairs of equal keys in their order before the sort. Under the
// toolkit it is its radix sort (cub::DeviceRadixSort::SortPairs); on the emulated device the
// emulation's stable radix sort of the same call (platform/cuda_host/cub_radix_sort.h).
//
// The sort needs a work area in device memory (a second buffer of keys and values and the
// sort's own workspace) that a GpuSortScratch reserves once for a largest count, where device
// memory may be allocated and a failure reported; the sorts themselves allocate nothing.

#include <cstddef>

#include "gpu/cuda_api.h"

class GpuSortScratch {
public:
    GpuSortScratch() = default;
    GpuSortScratch(const GpuSortScratch&) = delete;
    GpuSortScratch& operator=(const GpuSortScratch&) = delete;
    ~GpuSortScratch() { clear(); }

    // The work area of sorts of up to count pairs (kept when it is large enough already). On
    // failure (cudaErrorMemoryAllocation) nothing is held and capacity() is 0.
    cudaError_t reserve(std::size_t count);
    void clear();
    // the largest count the work area takes
    std::size_t capacity() const { return capacity_; }

private:
    friend cudaError_t gpu_sort_by_key(GpuSortScratch& scratch, unsigned* keys, int* values, std::size_t count);

    unsigned* keys_ = nullptr;
    int* values_ = nullptr;
    void* work_ = nullptr;
    std::size_t work_bytes_ = 0;
    std::size_t capacity_ = 0;
};

// Sorts keys[0, count) ascending and moves values[0, count) with them, in place; equal keys keep
// their order. The scratch must take count pairs (else cudaErrorInvalidValue and nothing is
// sorted). A failure of the sort or of its copies is recorded as a device fault.
cudaError_t gpu_sort_by_key(GpuSortScratch& scratch, unsigned* keys, int* values, std::size_t count);
