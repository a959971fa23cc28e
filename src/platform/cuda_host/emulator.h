#pragma once

// The emulated device: how launches run and the settings and figures that tests use.
//
// A launch runs synchronously. Its blocks are shared out among a persistent team of CPU threads
// (the calling thread is one of them); the GPU threads of a block run as fibers on the team
// thread that took the block, so barriers and warp exchanges really wait for every thread. The
// order in which blocks are taken and in which the threads of a block run are settings: a kernel
// that lacks a barrier then gives another result. A barrier or warp intrinsic that not every
// thread (lane) reaches stops the program with a message naming the kernel, the block and the
// cause.
//
// A kernel that traps (__trap) ends its launch at once: no further thread or block runs, the
// launch fails with cudaErrorLaunchFailure and the device stays faulted until cudaDeviceReset
// (runtime.h).

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/cuda_host/runtime.h"

namespace cuda_host {

enum class ThreadOrder { ascending, descending, shuffled };
enum class BlockOrder { ascending, shuffled };

// Number of CPU threads running blocks (at least 1). The start value is TAVIK_EMU_THREADS when
// set, else the number of processors.
void set_team_size(int threads);
int team_size();

void set_thread_order(ThreadOrder order);
ThreadOrder thread_order();
void set_block_order(BlockOrder order);
BlockOrder block_order();
// seed of the shuffled orders
void set_order_seed(unsigned seed);

// Interleaved mode: the threads of a block switch at random points (every shared-memory access
// and atomic) and are run in a fresh random order at each round, so that a missing barrier or a
// read of another thread's unwritten element changes the result. The draws follow from the seed,
// the launch (counted from the setting) and the block, so a run repeats for a seed. 0 is the ordered run; the start value is
// TAVIK_EMU_INTERLEAVE when set. When on, the first launch says so on standard error.
void set_interleave(unsigned seed);
unsigned interleave();

// Device memory: the budget is the device's total memory (cudaMemGetInfo reports budget minus
// bytes in use as free); an allocation past it fails with cudaErrorMemoryAllocation.
void set_memory_budget(std::size_t bytes);
std::size_t memory_budget();
std::size_t bytes_in_use();
// Makes the k-th allocation from now fail (1: the next one); 0 disarms.
void fail_allocation(std::size_t k);
// cudaMalloc calls asked for so far, failed ones included (a test counts the allocations of an
// operation with it, then fails each in turn)
unsigned long long allocation_count();
// Makes the k-th cudaMemcpy from now fail with cudaErrorIllegalAddress, a fault of that copy
// alone that leaves the device usable (1: the next one); 0 disarms.
void fail_copy(std::size_t k);
// Makes the k-th launch asked for from now fail without running (1: the next one); 0 disarms.
// With error cudaErrorLaunchOutOfResources (the default) the failure is that launch's alone, as a
// refused shape is: it is pending for cudaGetLastError and the device goes on working. With
// cudaErrorLaunchFailure the launch fails as a kernel that trapped at its start does: the device
// stays faulted until cudaDeviceReset.
void fail_launch(std::size_t k, cudaError_t error = cudaErrorLaunchOutOfResources);
// launches asked for so far, refused and failed ones included (tests count the launches of a
// calculation with it)
unsigned long long launch_count();
// true when [p, p + bytes) lies inside one device allocation
bool is_device_range(const void* p, std::size_t bytes);
// true when p points into a device allocation (an address just past its end may be another
// object's, and is not)
bool is_device_address(const void* p);

// Runtime calls made so far (allocations, frees, copies, memory queries, launches).
unsigned long long runtime_calls();

// The calls that make a device's host wait, counted since the last reset_call_counts (or the
// start): copies out of device memory to the host, copies from the host into device memory
// (copies inside device memory are neither), launches asked for and FFT executions asked for.
struct CallCounts {
    unsigned long long from_device = 0, to_device = 0, launches = 0, transforms = 0;
};
CallCounts call_counts();
void reset_call_counts();

// Uses so far of an allocation or FFT plan that a device reset had released (cudaDeviceReset,
// runtime.h): frees, copies, memsets and FFT calls. A launch argument in such memory stops the
// program instead.
unsigned long long released_handle_uses();

struct LaunchShape {
    std::string kernel;
    dim3 grid, block;
};
// The shape of the last launch asked for (also when the launch was refused).
LaunchShape last_launch();

namespace detail {
using Invoke = void (*)(void* params);
cudaError_t launch(const char* kernel, dim3 grid, dim3 block, Invoke invoke, void* params);

// Stops the program: argument position (1: the first) of count of kernel is host memory.
[[noreturn]] void host_memory_argument(const char* kernel, std::size_t position, std::size_t count, const void* address,
                                       bool reference);

// A kernel reads its pointer and reference parameters on the device: each must be null or point
// into device memory. By-value parameters (records holding device pointers among them) are the
// kernel's own copies and are not looked into.
template <typename P, typename V>
void check_argument(const char* kernel, std::size_t position, std::size_t count, V& value)
{
    if constexpr (std::is_reference_v<P>) {
        const void* a = std::addressof(value);
        if (!is_device_range(a, sizeof(std::remove_reference_t<P>))) host_memory_argument(kernel, position, count, a, true);
    }
    else if constexpr (std::is_pointer_v<P> && !std::is_function_v<std::remove_pointer_t<P>>) {
        const void* a = value;
        if (a && !is_device_address(a)) host_memory_argument(kernel, position, count, a, false);
    }
}
} // namespace detail

// Launches kernel over grid x block threads with the given arguments. Each GPU thread receives
// its own copy of the by-value parameters; reference parameters refer to device objects. A
// pointer parameter holding a host address, or a reference parameter bound to host memory, stops
// the program naming the kernel and the argument: a device would fault reading it.
template <typename... P, typename... A>
cudaError_t launch(const char* name, void (*kernel)(P...), dim3 grid, dim3 block, A&&... args)
{
    struct Pack {
        void (*kernel)(P...);
        std::tuple<P...> params;
    };
    Pack pack{kernel, std::tuple<P...>(std::forward<A>(args)...)};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (detail::check_argument<P>(name, I + 1, sizeof...(P), std::get<I>(pack.params)), ...);
    }(std::index_sequence_for<P...>{});
    return detail::launch(
        name, grid, block,
        [](void* p) {
            Pack& k = *static_cast<Pack*>(p);
            std::apply(k.kernel, k.params);
        },
        &pack);
}

} // namespace cuda_host
