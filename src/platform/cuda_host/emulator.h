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

#include <cstddef>
#include <string>
#include <tuple>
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

// Device memory: the budget is the device's total memory (cudaMemGetInfo reports budget minus
// bytes in use as free); an allocation past it fails with cudaErrorMemoryAllocation.
void set_memory_budget(std::size_t bytes);
std::size_t memory_budget();
std::size_t bytes_in_use();
// Makes the k-th allocation from now fail (1: the next one); 0 disarms.
void fail_allocation(std::size_t k);
// true when [p, p + bytes) lies inside one device allocation
bool is_device_range(const void* p, std::size_t bytes);

// Runtime calls made so far (allocations, frees, copies, memory queries, launches).
unsigned long long runtime_calls();

struct LaunchShape {
    std::string kernel;
    dim3 grid, block;
};
// The shape of the last launch asked for (also when the launch was refused).
LaunchShape last_launch();

namespace detail {
using Invoke = void (*)(void* params);
cudaError_t launch(const char* kernel, dim3 grid, dim3 block, Invoke invoke, void* params);
} // namespace detail

// Launches kernel over grid x block threads with the given arguments. Each GPU thread receives
// its own copy of the by-value parameters; reference parameters refer to device objects.
template <typename... P, typename... A>
cudaError_t launch(const char* name, void (*kernel)(P...), dim3 grid, dim3 block, A&&... args)
{
    struct Pack {
        void (*kernel)(P...);
        std::tuple<P...> params;
    };
    Pack pack{kernel, std::tuple<P...>(std::forward<A>(args)...)};
    return detail::launch(
        name, grid, block,
        [](void* p) {
            Pack& k = *static_cast<Pack*>(p);
            std::apply(k.kernel, k.params);
        },
        &pack);
}

} // namespace cuda_host
