#pragma once

// Fixture of GPU tests: skips without a device (the cuda build on a machine without one), and
// checks at the end that device memory in use is back at its start value and no launch error is
// pending. Emulator settings changed by a test are restored.

#include <gtest/gtest.h>

#include <cstddef>

#include "gpu/GpuFault.h"
#include "gpu/cuda_api.h"
#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/cufft.h"
#endif

inline bool gpu_device_usable()
{
#if defined(TAVIK_GPU_CUDA)
    int count = 0;
    return cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
#else
    return true;
#endif
}

inline std::size_t device_bytes_in_use()
{
#if defined(TAVIK_GPU_CUDA)
    std::size_t free_bytes = 0, total_bytes = 0;
    cudaMemGetInfo(&free_bytes, &total_bytes);
    return total_bytes - free_bytes;
#else
    return cuda_host::bytes_in_use();
#endif
}

// whether the device is the host emulation (whose budget and allocation failures tests can set)
#if defined(TAVIK_GPU_CUDA)
inline constexpr bool gpu_emulated = false;
#else
inline constexpr bool gpu_emulated = true;
#endif

// Emulator settings, without effect on a device (tests that need them to hold call
// SKIP_ON_DEVICE first).
inline void emu_shuffled_order()
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::set_block_order(cuda_host::BlockOrder::shuffled);
    cuda_host::set_thread_order(cuda_host::ThreadOrder::descending);
#endif
}
inline void emu_team_size([[maybe_unused]] int team)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::set_team_size(team);
#endif
}
inline void emu_memory_budget([[maybe_unused]] std::size_t bytes)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::set_memory_budget(bytes);
#endif
}
inline void emu_fail_allocation([[maybe_unused]] int k)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_allocation(k);
#endif
}
// The k-th launch, FFT plan or FFT execution from now fails (0 disarms; a launch fails alone,
// the device stays usable), and the counts of those asked for so far (0 on a device).
inline void emu_fail_launch([[maybe_unused]] int k)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_launch(k);
#endif
}
inline void emu_fail_fft_plan([[maybe_unused]] int k)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_fft_plan(k);
#endif
}
inline void emu_fail_fft_exec([[maybe_unused]] int k)
{
#if !defined(TAVIK_GPU_CUDA)
    cuda_host::fail_fft_exec(k);
#endif
}
inline unsigned long long emu_launch_count()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::launch_count();
#else
    return 0;
#endif
}
inline unsigned long long emu_fft_plan_count()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::fft_plan_count();
#else
    return 0;
#endif
}
inline unsigned long long emu_fft_exec_count()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::fft_exec_count();
#else
    return 0;
#endif
}
// the device allocations asked for so far (0 on a device, which counts none)
inline unsigned long long emu_allocation_count()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::allocation_count();
#else
    return 0;
#endif
}
// After emu_fail_allocation(1): true when nothing was allocated since (the probe allocation is
// the one that fails); disarms the failure.
inline bool emu_nothing_allocated_since_armed()
{
    void* p = nullptr;
    const cudaError_t e = cudaMalloc(&p, sizeof(int));
    emu_fail_allocation(0);
    if (e == cudaSuccess) cudaFree(p);
    return e == cudaErrorMemoryAllocation;
}
// the runtime calls the emulated device has answered so far (0 on a device, which counts none)
inline unsigned long long emu_runtime_calls()
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::runtime_calls();
#else
    return 0;
#endif
}

// true when [p, p + bytes) lies inside one allocation of the emulated device (false on a device,
// where the tests that ask skip)
inline bool emu_is_device_range([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes)
{
#if !defined(TAVIK_GPU_CUDA)
    return cuda_host::is_device_range(p, bytes);
#else
    return false;
#endif
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gpu_device_usable()) GTEST_SKIP() << "no GPU device";
        // every launch waits for its kernel and checks it, so a fault names the kernel that made it
        set_gpu_checked(true);
        start_bytes_ = device_bytes_in_use();
#if !defined(TAVIK_GPU_CUDA)
        start_budget_ = cuda_host::memory_budget();
        start_team_ = cuda_host::team_size();
        start_interleave_ = cuda_host::interleave();
#endif
    }
    void TearDown() override
    {
        if (IsSkipped()) return;
        EXPECT_EQ(device_bytes_in_use(), start_bytes_) << "device memory left allocated";
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a launch error is pending";
        if (const std::optional<GpuFault> fault = gpu_fault()) {
            ADD_FAILURE() << "device fault left recorded: " << gpu_fault_text(*fault);
            clear_gpu_fault();
        }
#if !defined(TAVIK_GPU_CUDA)
        // a test that left the device faulted failed above; the next one starts on a working device
        if (cudaPeekAtLastError() != cudaSuccess) cudaDeviceReset();
        cuda_host::set_memory_budget(start_budget_);
        cuda_host::fail_allocation(0);
        cuda_host::fail_copy(0);
        cuda_host::fail_launch(0);
        cuda_host::fail_fft_plan(0);
        cuda_host::fail_fft_exec(0);
        cuda_host::set_thread_order(cuda_host::ThreadOrder::ascending);
        cuda_host::set_block_order(cuda_host::BlockOrder::ascending);
        if (cuda_host::team_size() != start_team_) cuda_host::set_team_size(start_team_);
        if (cuda_host::interleave() != start_interleave_) cuda_host::set_interleave(start_interleave_);
#endif
    }

private:
    std::size_t start_bytes_ = 0;
#if !defined(TAVIK_GPU_CUDA)
    std::size_t start_budget_ = 0;
    int start_team_ = 1;
    unsigned start_interleave_ = 0;
#endif
};

// Emulator-only expectations (checks a device does not make, and the emulator's own settings).
#if defined(TAVIK_GPU_CUDA)
#define SKIP_ON_DEVICE() GTEST_SKIP() << "emulator check"
#else
#define SKIP_ON_DEVICE() (void)0
#endif
