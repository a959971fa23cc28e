#pragma once

// The kernel language of the emulated device: execution-space qualifiers, the built-in indices,
// per-block shared memory, barriers, warp exchanges, atomics and the math intrinsics the GPU code
// uses. Kernels are compiled as C++ by the host compiler and run as fibers (emulator.h).

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/cuda_host/runtime.h"

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
#define __launch_bounds__(...)
#define __grid_constant__
#define __restrict__ __restrict
// Shared memory belongs to the running block: a block runs all its threads on one team thread,
// and a team thread runs one block at a time.
#define __shared__ static thread_local

namespace cuda_host::detail {

struct Builtins {
    uint3 thread; // threadIdx
    uint3 block;  // blockIdx
    dim3 block_dim;
    dim3 grid_dim;
};
// the indices of the GPU thread running on this team thread
extern thread_local Builtins builtins;

enum class WarpOp : int { sync, shfl, shfl_up, shfl_down, shfl_xor, ballot, any, all };
// Waits until every lane of mask has reached the same warp operation, then returns this lane's
// result (the bits of a value of up to 8 bytes).
std::uint64_t warp_op(WarpOp op, unsigned mask, std::uint64_t value, int param, int width);

template <typename T>
std::uint64_t to_bits(const T& v)
{
    static_assert(sizeof(T) <= 8 && std::is_trivially_copyable_v<T>, "warp exchanges move values of up to 8 bytes");
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof(T));
    return b;
}
template <typename T>
T from_bits(std::uint64_t b)
{
    T v;
    std::memcpy(&v, &b, sizeof(T));
    return v;
}

} // namespace cuda_host::detail

#define threadIdx (::cuda_host::detail::builtins.thread)
#define blockIdx (::cuda_host::detail::builtins.block)
#define blockDim (::cuda_host::detail::builtins.block_dim)
#define gridDim (::cuda_host::detail::builtins.grid_dim)
inline constexpr int warpSize = 32;

// Block barrier: every thread of the block must reach it.
void __syncthreads();

inline void __syncwarp(unsigned mask = 0xffffffffu)
{
    ::cuda_host::detail::warp_op(::cuda_host::detail::WarpOp::sync, mask, 0, 0, 32);
}

template <typename T>
T __shfl_sync(unsigned mask, T var, int srcLane, int width = 32)
{
    using namespace ::cuda_host::detail;
    return from_bits<T>(warp_op(WarpOp::shfl, mask, to_bits(var), srcLane, width));
}
template <typename T>
T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = 32)
{
    using namespace ::cuda_host::detail;
    return from_bits<T>(warp_op(WarpOp::shfl_up, mask, to_bits(var), static_cast<int>(delta), width));
}
template <typename T>
T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = 32)
{
    using namespace ::cuda_host::detail;
    return from_bits<T>(warp_op(WarpOp::shfl_down, mask, to_bits(var), static_cast<int>(delta), width));
}
template <typename T>
T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = 32)
{
    using namespace ::cuda_host::detail;
    return from_bits<T>(warp_op(WarpOp::shfl_xor, mask, to_bits(var), laneMask, width));
}
inline unsigned __ballot_sync(unsigned mask, int predicate)
{
    using namespace ::cuda_host::detail;
    return static_cast<unsigned>(warp_op(WarpOp::ballot, mask, predicate != 0, 0, 32));
}
inline int __any_sync(unsigned mask, int predicate)
{
    using namespace ::cuda_host::detail;
    return static_cast<int>(warp_op(WarpOp::any, mask, predicate != 0, 0, 32));
}
inline int __all_sync(unsigned mask, int predicate)
{
    using namespace ::cuda_host::detail;
    return static_cast<int>(warp_op(WarpOp::all, mask, predicate != 0, 0, 32));
}

// Atomics: relaxed read-modify-write operations; each returns the old value. Floating additions
// are compare-and-swap loops on the bits (what sanitizers see as atomic accesses).
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicAdd(T* address, T val)
{
    return std::atomic_ref<T>(*address).fetch_add(val, std::memory_order_relaxed);
}
template <typename T>
    requires(std::is_same_v<T, float> || std::is_same_v<T, double>)
T atomicAdd(T* address, T val)
{
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    std::atomic_ref<Bits> a(*reinterpret_cast<Bits*>(address));
    Bits old = a.load(std::memory_order_relaxed);
    while (!a.compare_exchange_weak(old, std::bit_cast<Bits>(std::bit_cast<T>(old) + val), std::memory_order_relaxed)) {}
    return std::bit_cast<T>(old);
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicSub(T* address, T val)
{
    return std::atomic_ref<T>(*address).fetch_sub(val, std::memory_order_relaxed);
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long> ||
             std::is_same_v<T, float>)
T atomicExch(T* address, T val)
{
    return std::atomic_ref<T>(*address).exchange(val, std::memory_order_relaxed);
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicCAS(T* address, T compare, T val)
{
    std::atomic_ref<T>(*address).compare_exchange_strong(compare, val, std::memory_order_relaxed);
    return compare;
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicMax(T* address, T val)
{
    std::atomic_ref<T> a(*address);
    T old = a.load(std::memory_order_relaxed);
    while (old < val && !a.compare_exchange_weak(old, val, std::memory_order_relaxed)) {}
    return old;
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicMin(T* address, T val)
{
    std::atomic_ref<T> a(*address);
    T old = a.load(std::memory_order_relaxed);
    while (old > val && !a.compare_exchange_weak(old, val, std::memory_order_relaxed)) {}
    return old;
}

// Math intrinsics (the fast device forms compute the plain result here).
inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }
inline double rsqrt(double x) { return 1.0 / std::sqrt(x); }
inline float __fdividef(float x, float y) { return x / y; }
inline float __expf(float x) { return std::exp(x); }
inline float __logf(float x) { return std::log(x); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline float __powf(float x, float y) { return std::pow(x, y); }
inline float __saturatef(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : (x == x ? x : 0.0f)); }
inline int __float_as_int(float x) { return std::bit_cast<int>(x); }
inline float __int_as_float(int x) { return std::bit_cast<float>(x); }
inline unsigned int __float_as_uint(float x) { return std::bit_cast<unsigned int>(x); }
inline float __uint_as_float(unsigned int x) { return std::bit_cast<float>(x); }
inline long long __double_as_longlong(double x) { return std::bit_cast<long long>(x); }
inline double __longlong_as_double(long long x) { return std::bit_cast<double>(x); }
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __ffs(int x) { return __builtin_ffs(x); }
