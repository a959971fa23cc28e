#pragma once

// Block reduction primitives for the standard launch of 128 threads: every thread of the block
// calls them (they hold barriers) and offers at most one value; the block result is merged into
// a global result with atomics. Minima and maxima follow the rule of the CPU reductions
// (core/ExtremeRule.h): a value that is not a number takes over and keeps its place.

#include <cstddef>
#include <type_traits>

#include "core/ExtremeRule.h"
#include "gpu/cuVAL.h"
#include "gpu/cuda_api.h"

namespace cu_reduce {

template <typename T>
__device__ inline void atomic_add_value(T& target, const std::type_identity_t<T>& v)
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
        const bool takes = take_min ? takes_over_min(v, stored) : takes_over_max(v, stored);
        if (!takes || __float_as_int(v) == old) return;
        const int seen = atomicCAS(bits, old, __float_as_int(v));
        if (seen == old) return;
        old = seen;
    }
}

// n added atomically to a count word: unsigned long long, the type of the device's 64-bit atomic
// addition. Words still declared std::size_t (unsigned long, a distinct type of the same width)
// go through a cast the compiler may not see as the same object.
template <typename Count>
__device__ inline void atomic_add_count(Count& count, unsigned long long n)
{
    if constexpr (std::is_same_v<Count, unsigned long long>) atomicAdd(&count, n);
    else {
        static_assert(std::is_same_v<Count, std::size_t> && sizeof(Count) == sizeof(unsigned long long));
        atomicAdd(reinterpret_cast<unsigned long long*>(&count), n);
    }
}

// Sum and count of the offered values added to sum and count.
template <typename T, typename Count>
__device__ inline void reduction_avg(const T& value, bool offered, T& sum, Count& count)
{
    TAVIK_SHARED_ARRAY(T, values, CU_BLOCK);
    TAVIK_SHARED_ARRAY(unsigned long long, counts, CU_BLOCK);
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
        atomic_add_count(count, counts[0]);
    }
}

// Minimum and maximum of the offered values merged into minimum and maximum; count gains the
// number offered, so a reduction over no value can be told apart.
__device__ inline void reduction_minmax(float value, bool offered, float& minimum, float& maximum,
                                        unsigned long long& count)
{
    TAVIK_SHARED_ARRAY(float, mins, CU_BLOCK);
    TAVIK_SHARED_ARRAY(float, maxs, CU_BLOCK);
    TAVIK_SHARED_ARRAY(unsigned long long, counts, CU_BLOCK);
    const unsigned t = threadIdx.x;
    mins[t] = offered ? value : 1e38f;
    maxs[t] = offered ? value : -1e38f;
    counts[t] = offered ? 1 : 0;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s) {
            if (takes_over_min(mins[t + s], mins[t])) mins[t] = mins[t + s];
            if (takes_over_max(maxs[t + s], maxs[t])) maxs[t] = maxs[t + s];
            counts[t] += counts[t + s];
        }
        __syncthreads();
    }
    if (t == 0 && counts[0] > 0) {
        atomic_merge_extreme<true>(minimum, mins[0]);
        atomic_merge_extreme<false>(maximum, maxs[0]);
        atomicAdd(&count, counts[0]);
    }
}

// Sum of the offered values added to sum; a block of BLOCK threads (128, or 1024 for kernels
// declared __launch_bounds__(1024)).
template <typename T, unsigned BLOCK = CU_BLOCK>
__device__ inline void reduction_sum(const T& value, bool offered, T& sum)
{
    TAVIK_SHARED_ARRAY(T, values, BLOCK);
    const unsigned t = threadIdx.x;
    values[t] = offered ? value : T();
    __syncthreads();
    for (unsigned s = BLOCK / 2; s > 0; s >>= 1) {
        if (t < s) values[t] = values[t] + values[t + s];
        __syncthreads();
    }
    if (t == 0) atomic_add_value(sum, values[0]);
}

template <typename T>
__device__ inline void reduction_sum_blocksize1024(const T& value, bool offered, T& sum)
{
    reduction_sum<T, 1024>(value, offered, sum);
}

// The largest offered value merged into maximum (threads offering nothing give 0); a value that
// is not a number is kept.
__device__ inline void reduction_max(float value, bool offered, float& maximum)
{
    TAVIK_SHARED_ARRAY(float, maxs, CU_BLOCK);
    const unsigned t = threadIdx.x;
    maxs[t] = offered ? value : 0.0f;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s && takes_over_max(maxs[t + s], maxs[t])) maxs[t] = maxs[t + s];
        __syncthreads();
    }
    if (t == 0) atomic_merge_extreme<false>(maximum, maxs[0]);
}

// magnitude of a change: absolute value of a scalar, length of a vector
template <typename T>
__device__ inline float change_magnitude(const T& d)
{
    if constexpr (std::is_arithmetic_v<T>) return fabsf(static_cast<float>(d));
    else return sqrtf(static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z));
}

// The largest magnitude of (offered value - reference) merged into largest_change.
template <typename T>
__device__ inline void reduction_delta(const T& value, bool offered, T reference, float& largest_change)
{
    TAVIK_SHARED_ARRAY(float, sizes, CU_BLOCK);
    const unsigned t = threadIdx.x;
    sizes[t] = offered ? change_magnitude(value - reference) : 0.0f;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s && takes_over_max(sizes[t + s], sizes[t])) sizes[t] = sizes[t + s];
        __syncthreads();
    }
    if (t == 0) atomic_merge_extreme<false>(largest_change, sizes[0]);
}

// the magnitude (absolute value or vector length) lies beyond 1e-11
template <typename VType>
__device__ inline bool magnitude_beyond_tolerance(const VType& v)
{
    if constexpr (std::is_arithmetic_v<VType>) return fabs(static_cast<double>(v)) > static_cast<double>(CU_TOLERANCE);
    else {
        using S = decltype(v.x);
        return sqrt(v.y * v.y + v.x * v.x + v.z * v.z) > static_cast<S>(CU_TOLERANCE);
    }
}

// The value a minimum and maximum reduction takes of a cell: component 0 the magnitude
// (absolute value of a scalar; for a vector y^2 first, x^2 and z^2 added by fused multiply-adds),
// 1, 2, 3 the signed x, y, z component.
template <typename VType>
__device__ inline float measure(const VType& value, int component)
{
    if constexpr (std::is_arithmetic_v<VType>) return fabsf(static_cast<float>(value));
    else {
        switch (component) {
        case 1: return static_cast<float>(value.x);
        case 2: return static_cast<float>(value.y);
        case 3: return static_cast<float>(value.z);
        default: {
            const float x = static_cast<float>(value.x), y = static_cast<float>(value.y), z = static_cast<float>(value.z);
            return sqrtf(fmaf(z, z, fmaf(x, x, y * y)));
        }
        }
    }
}

} // namespace cu_reduce
