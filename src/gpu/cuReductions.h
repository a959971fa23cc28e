#pragma once

// Block reduction primitives for the standard launch of 128 threads: every thread of the block
// calls them (they hold barriers) and offers at most one value; the block result is merged into
// a global result with atomics.

#include <cstddef>

#include "gpu/cuVAL.h"
#include "gpu/cuda_api.h"

namespace cu_reduce {

template <typename T>
__device__ inline void atomic_add_value(T& target, const T& v)
{
    if constexpr (std::is_arithmetic_v<T>) atomicAdd(&target, v);
    else {
        atomicAdd(&target.x, v.x);
        atomicAdd(&target.y, v.y);
        atomicAdd(&target.z, v.z);
    }
}

// the stored float, read atomically (a compare-and-swap that changes nothing)
__device__ inline int atomic_read_bits(float& target)
{
    return atomicCAS(reinterpret_cast<int*>(&target), 0, 0);
}

template <bool take_min>
__device__ inline void atomic_merge_extreme(float& target, float v)
{
    int* bits = reinterpret_cast<int*>(&target);
    int old = atomic_read_bits(target);
    for (;;) {
        const float stored = __int_as_float(old);
        const float merged = take_min ? fminf(stored, v) : fmaxf(stored, v);
        if (__float_as_int(merged) == old) return;
        const int seen = atomicCAS(bits, old, __float_as_int(merged));
        if (seen == old) return;
        old = seen;
    }
}

// Sum and count of the offered values added to sum and count.
template <typename T>
__device__ inline void reduction_avg(const T& value, bool offered, T& sum, std::size_t& count)
{
    __shared__ T values[CU_BLOCK];
    __shared__ unsigned long long counts[CU_BLOCK];
    const unsigned t = threadIdx.x;
    values[t] = offered ? value : T();
    counts[t] = offered ? 1 : 0;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s) {
            values[t] = values[t] + values[t + s];
            counts[t] += counts[t + s];
        }
        __syncthreads();
    }
    if (t == 0 && counts[0] > 0) {
        atomic_add_value(sum, values[0]);
        atomicAdd(reinterpret_cast<unsigned long long*>(&count), counts[0]);
    }
}

// Minimum and maximum of the offered values merged into minimum and maximum; count gains the
// number offered, so a reduction over no value can be told apart.
__device__ inline void reduction_minmax(float value, bool offered, float& minimum, float& maximum, std::size_t& count)
{
    __shared__ float mins[CU_BLOCK];
    __shared__ float maxs[CU_BLOCK];
    __shared__ unsigned long long counts[CU_BLOCK];
    const unsigned t = threadIdx.x;
    mins[t] = offered ? value : 1e38f;
    maxs[t] = offered ? value : -1e38f;
    counts[t] = offered ? 1 : 0;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s) {
            mins[t] = fminf(mins[t], mins[t + s]);
            maxs[t] = fmaxf(maxs[t], maxs[t + s]);
            counts[t] += counts[t + s];
        }
        __syncthreads();
    }
    if (t == 0 && counts[0] > 0) {
        atomic_merge_extreme<true>(minimum, mins[0]);
        atomic_merge_extreme<false>(maximum, maxs[0]);
        atomicAdd(reinterpret_cast<unsigned long long*>(&count), counts[0]);
    }
}

} // namespace cu_reduce
