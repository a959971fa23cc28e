#pragma once

// The kernel language of the emulated device: execution-space qualifiers, the built-in indices,
// per-block shared memory, barriers, warp exchanges, atomics and the math intrinsics the GPU code
// uses. Kernels are compiled as C++ by the host compiler and run as fibers (emulator.h).

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/cuda_host/runtime.h"

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
// The emulation cannot read a kernel's __launch_bounds__(n) from the function it launches: a
// bounded kernel states its bound again as its first statement, TAVIK_LAUNCH_BOUNDS_CHECK(n),
// which refuses a block of more than n threads as a device refuses the launch
// (cudaErrorLaunchOutOfResources) before any thread did more than the check. On a device the
// check is empty and the attribute does the refusing.
#define __launch_bounds__(...)
#define TAVIK_LAUNCH_BOUNDS_CHECK(max_threads) ::cuda_host::detail::check_launch_bounds(max_threads)
#define __grid_constant__
#define __restrict__ __restrict
// Shared memory belongs to the running block: a block runs all its threads on one team thread,
// and a team thread runs one block at a time. Kernels declare shared arrays with
// TAVIK_SHARED_ARRAY(type, name, count) (the plain __shared__ array on a device): each array
// reads as 0xFF bytes at the start of every block, an index past its end stops the program, and
// in the interleaved mode every element access is a point where another thread of the block may
// run (emulator.h). A plain __shared__ declaration still compiles but has none of these checks.
#define __shared__ static thread_local
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the checked arrays read corrupted thread-local memory (seen with GCC 12:
// the team thread's thread-local block overwritten after the first access of a block); the
// address checks of that build take plain arrays, and the other builds check shared memory.
#define TAVIK_SHARED_ARRAY(T, name, count) static thread_local T name[(count)]
#else
#define TAVIK_SHARED_ARRAY(T, name, count) static thread_local ::cuda_host::detail::SharedArray<T, (count)> name
#endif

namespace cuda_host::detail {

struct Builtins {
    uint3 thread; // threadIdx
    uint3 block;  // blockIdx
    dim3 block_dim;
    dim3 grid_dim;
};
// the indices of the GPU thread running on this team thread
extern thread_local Builtins builtins;

void check_launch_bounds(unsigned max_threads);

// On while this team thread runs a block of an interleaved launch: shared-memory accesses and
// atomics then call yield_point, which may switch to another thread of the block.
extern thread_local bool interleaving;
void yield_point();
inline void may_yield()
{
    if (interleaving) yield_point();
}

// the blocks this team thread started (the first is 1), telling a shared array a new block began
extern thread_local unsigned long long block_epoch;
// a shared array of bytes at p first touched in the running block: filled with 0xFF and counted
// in the block's static shared memory
void shared_first_touch(void* p, std::size_t bytes);
// the same when epoch is not block_epoch, out of line: under ThreadSanitizer this bookkeeping is
// the emulator's, not an access of the kernel's threads
void shared_touch(unsigned long long& epoch, void* p, std::size_t bytes);
[[noreturn]] void shared_index_out_of_range(std::size_t index, std::size_t count);

// A device's static shared memory per block; a kernel declaring more is refused.
inline constexpr std::size_t SHARED_BYTES_PER_BLOCK = 48 * 1024;

// A shared array of the emulated device. The storage is raw bytes (shared memory has no
// constructors), so the thread-local array needs no initialisation guard.
template <typename T, std::size_t N>
class SharedArray {
    static_assert(std::is_trivially_copyable_v<T>, "shared memory holds plain values");
    static_assert(sizeof(T) * N <= SHARED_BYTES_PER_BLOCK, "a shared array larger than a block's shared memory (48 KB)");

public:
    constexpr SharedArray() = default;
    T& operator[](std::size_t i) { return *element(i); }
    const T& operator[](std::size_t i) const { return *const_cast<SharedArray*>(this)->element(i); }

private:
    T* element(std::size_t i)
    {
#if defined(__SANITIZE_THREAD__)
        shared_touch(epoch_, bytes_, sizeof(bytes_));
#else
        if (epoch_ != block_epoch) {
            epoch_ = block_epoch;
            shared_first_touch(bytes_, sizeof(bytes_));
        }
#endif
        if (i >= N) shared_index_out_of_range(i, N);
        may_yield();
        return std::launder(reinterpret_cast<T*>(bytes_)) + i;
    }

    alignas(T) unsigned char bytes_[sizeof(T) * N] = {};
    unsigned long long epoch_ = 0;
};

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

// Kernel fault: the calling thread stops, the launch runs no further threads or blocks and fails
// with cudaErrorLaunchFailure, and the device stays faulted (runtime.h).
[[noreturn]] void __trap();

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
// are compare-and-swap loops on the bits (what sanitizers see as atomic accesses). Each is a
// point where the interleaved mode may switch threads.
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicAdd(T* address, T val)
{
    ::cuda_host::detail::may_yield();
    return std::atomic_ref<T>(*address).fetch_add(val, std::memory_order_relaxed);
}
template <typename T>
    requires(std::is_same_v<T, float> || std::is_same_v<T, double>)
T atomicAdd(T* address, T val)
{
    ::cuda_host::detail::may_yield();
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
    ::cuda_host::detail::may_yield();
    return std::atomic_ref<T>(*address).fetch_sub(val, std::memory_order_relaxed);
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long> ||
             std::is_same_v<T, float>)
T atomicExch(T* address, T val)
{
    ::cuda_host::detail::may_yield();
    return std::atomic_ref<T>(*address).exchange(val, std::memory_order_relaxed);
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicCAS(T* address, T compare, T val)
{
    ::cuda_host::detail::may_yield();
    std::atomic_ref<T>(*address).compare_exchange_strong(compare, val, std::memory_order_relaxed);
    return compare;
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicMax(T* address, T val)
{
    ::cuda_host::detail::may_yield();
    std::atomic_ref<T> a(*address);
    T old = a.load(std::memory_order_relaxed);
    while (old < val && !a.compare_exchange_weak(old, val, std::memory_order_relaxed)) {}
    return old;
}
template <typename T>
    requires(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long long>)
T atomicMin(T* address, T val)
{
    ::cuda_host::detail::may_yield();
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
