// Faulty kernels: the emulated device stops or reveals each of them, where a device would hang,
// read garbage or race silently.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/GpuFault.h"
#include "gpu/cuda_api.h"
#include "gpu/gpu_test_support.h"
#include "kernels.h"

// the checks are the emulated device's own
#if !defined(TAVIK_GPU_CUDA)

#include "platform/cuda_host/cufft.h"

namespace {

class Faults : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(Faults, EarlyReturnBeforeBarrierStopsTheLaunch)
{
    EXPECT_DEATH(launch_early_return_before_barrier(3),
                 "kernel early_return_before_barrier, block \\([0-2], 0, 0\\): a barrier \\(__syncthreads\\) is not reached");
}

TEST_F(Faults, LaneMissingFromShuffleStopsTheLaunch)
{
    EXPECT_DEATH(launch_lane_missing_from_shuffle(), "kernel lane_missing_from_shuffle, block \\(0, 0, 0\\): a warp intrinsic");
}

// Without the barrier a thread reads its neighbour's slot before the neighbour wrote it: some
// thread order gives another result than the barrier's.
TEST_F(Faults, MissingBarrierChangesTheResult)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports this race (RacesAreReported)";
#endif
    const unsigned blocks = 4, n = blocks * 128;
    unsigned* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, n * sizeof(unsigned)), cudaSuccess);
    bool differs = false;
    for (auto order : {cuda_host::ThreadOrder::ascending, cuda_host::ThreadOrder::descending, cuda_host::ThreadOrder::shuffled}) {
        cuda_host::set_thread_order(order);
        ASSERT_EQ(launch_missing_barrier(blocks, out), cudaSuccess);
        std::vector<unsigned> v(n);
        ASSERT_EQ(cudaMemcpy(v.data(), out, n * sizeof(unsigned), cudaMemcpyDeviceToHost), cudaSuccess);
        for (unsigned i = 0; i < n; i++)
            if (v[i] != i / 128 * 128 + (i + 1) % 128) differs = true;
    }
    EXPECT_TRUE(differs);
    cudaFree(out);
}

// Device memory is host memory of exactly the size asked: AddressSanitizer sees a kernel
// writing past an allocation (the fibers' stacks are announced to it).
TEST_F(Faults, WritePastAllocationIsReported)
{
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_DEATH(launch_write_past_end(37), "heap-buffer-overflow");
#else
    GTEST_SKIP() << "the AddressSanitizer build reports it";
#endif
}

// The errors a device also returns, caught before any memory is touched.
TEST_F(Faults, RefusedShapesCopiesAndFrees)
{
    EXPECT_EQ(launch_empty(dim3(0), dim3(32)), cudaErrorInvalidConfiguration);
    EXPECT_EQ(launch_empty(dim3(1), dim3(1025)), cudaErrorInvalidConfiguration);
    ASSERT_TRUE(gpu_fault());
    EXPECT_EQ(gpu_fault()->where, "empty_kernel"); // the first of the two
    clear_gpu_fault();
    EXPECT_EQ(cuda_host::last_launch().kernel, "empty_kernel");
    EXPECT_EQ(cuda_host::last_launch().block.x, 1025u);

    std::vector<float> host(16, 2.0f);
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 16 * sizeof(float)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d, host.data(), 17 * sizeof(float), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d, host.data(), 16 * sizeof(float), cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(d), cudaSuccess);
    EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);
}

// Interleaving shows a missing barrier that the ordered run hides: in order each thread runs to
// its end before the next starts, so every predecessor's slot is written when it is read.
TEST_F(Faults, InterleavingRevealsAMissingBarrier)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the AddressSanitizer build takes plain shared arrays";
#endif
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports this race (RacesAreReported)";
#endif
    const unsigned blocks = 8, n = blocks * 128;
    unsigned* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, n * sizeof(unsigned)), cudaSuccess);
    cuda_host::set_team_size(4);
    // the wrong results of a run: thread id must read id - 1 (thread 0 of a block its own slot)
    auto wrong = [&](bool barrier, unsigned seed) {
        cuda_host::set_interleave(seed);
        EXPECT_EQ(launch_predecessor_read(blocks, barrier, out), cudaSuccess);
        std::vector<unsigned> v(n);
        EXPECT_EQ(cudaMemcpy(v.data(), out, n * sizeof(unsigned), cudaMemcpyDeviceToHost), cudaSuccess);
        unsigned count = 0;
        for (unsigned i = 0; i < n; i++) count += v[i] != (i % 128 == 0 ? i : i - 1);
        return count;
    };
    EXPECT_EQ(wrong(false, 0), 0u);
    EXPECT_EQ(wrong(true, 0), 0u);
    for (unsigned seed : {1u, 2u, 3u, 977u}) {
        SCOPED_TRACE(seed);
        EXPECT_GT(wrong(false, seed), 0u);
        EXPECT_EQ(wrong(true, seed), 0u);
    }
    // a seed repeats its schedules (launches count from the setting), whichever team thread takes
    // which block
    std::vector<unsigned> runs[2];
    for (auto& v : runs) {
        cuda_host::set_interleave(5);
        for (int launch = 0; launch < 2; launch++) ASSERT_EQ(launch_predecessor_read(blocks, false, out), cudaSuccess);
        v.resize(n);
        ASSERT_EQ(cudaMemcpy(v.data(), out, n * sizeof(unsigned), cudaMemcpyDeviceToHost), cudaSuccess);
    }
    EXPECT_EQ(runs[0], runs[1]);
    cudaFree(out);
}

// Every block starts with shared memory of 0xFF bytes, though the block before it on the same
// team thread wrote the arrays.
TEST_F(Faults, SharedMemoryReadsAsOnesBeforeWritten)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the AddressSanitizer build takes plain shared arrays";
#endif
    const unsigned blocks = 6, n = blocks * 64;
    unsigned* out = nullptr;
    ASSERT_EQ(cudaMalloc(&out, 2 * n * sizeof(unsigned)), cudaSuccess);
    cuda_host::set_team_size(1);
    for (unsigned seed : {0u, 3u}) {
        SCOPED_TRACE(seed);
        cuda_host::set_interleave(seed);
        ASSERT_EQ(launch_read_before_write(blocks, out), cudaSuccess);
        std::vector<unsigned> v(2 * n);
        ASSERT_EQ(cudaMemcpy(v.data(), out, v.size() * sizeof(unsigned), cudaMemcpyDeviceToHost), cudaSuccess);
        for (unsigned i = 0; i < n; i++) {
            ASSERT_EQ(v[2 * i], 0xFFFFFFFFu) << i;
            ASSERT_EQ(v[2 * i + 1], 1u) << i;
        }
    }
    cudaFree(out);
}

TEST_F(Faults, SharedIndexPastTheEndStopsTheLaunch)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the AddressSanitizer build takes plain shared arrays";
#endif
    EXPECT_DEATH(launch_shared_index_past_end(),
                 "kernel shared_index_past_end, block \\(0, 0, 0\\): thread \\(32, 0, 0\\) indexes a shared array of 32 "
                 "elements at 32");
}

// A device build refuses a kernel with more static shared memory than a block has; the
// emulation stops the program at the launch that passes it, naming the kernel.
TEST_F(Faults, SharedMemoryPastABlocksStopsTheLaunch)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the AddressSanitizer build takes plain shared arrays";
#endif
    EXPECT_DEATH(
        {
            unsigned* out = nullptr;
            cudaMalloc(&out, 32 * sizeof(unsigned));
            launch_oversized_shared(out);
        },
        "kernel oversized_shared, block \\(0, 0, 0\\): the kernel's static shared memory passes the 48 KB of a block");
}

// A host address given to a pointer or reference parameter stops the launch, naming the kernel
// and the argument; device addresses and null pass.
TEST_F(Faults, HostMemoryAsKernelArgumentStopsTheLaunch)
{
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(float)), cudaSuccess);
    EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaSuccess);
    EXPECT_EQ(launch_scale_by(2.0f, 1, d + 3), cudaSuccess);
    EXPECT_EQ(launch_scale_by(2.0f, 0, nullptr), cudaSuccess);
    EXPECT_EQ(launch_add_to(d[1], 1.0f), cudaSuccess);
    std::vector<float> host(4, 1.0f);
    float host_total = 0.0f;
    EXPECT_DEATH(launch_scale_by(2.0f, 4, host.data()),
                 "kernel scale_by, argument 3 of 3: a pointer parameter holding host memory \\(0x[0-9a-f]+\\)");
    EXPECT_DEATH(launch_add_to(host_total, 1.0f), "kernel add_to, argument 1 of 2: a reference parameter bound to host memory");
    cudaFree(d);
}

// The interleaved mode says so once, at its first launch; the start value comes from
// TAVIK_EMU_INTERLEAVE.
TEST_F(Faults, InterleavingIsAnnounced)
{
    if (const char* v = std::getenv("TAVIK_EMU_INTERLEAVE")) {
        EXPECT_EQ(cuda_host::interleave(), std::strtoul(v, nullptr, 10));
    }
    cuda_host::set_interleave(4242);
    EXPECT_EQ(cuda_host::interleave(), 4242u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launch_empty(dim3(2), dim3(64)), cudaSuccess);
    EXPECT_EQ(launch_empty(dim3(2), dim3(64)), cudaSuccess);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "GPU emulation: block threads interleaved, seed 4242\n");
}

// A trapping thread ends its launch at once and leaves the device faulted, as a device's context
// is, until the reset; the fibers it left suspended serve the next launches.
TEST_F(Faults, TrapFailsTheLaunchAndTheDeviceStaysFaulted)
{
    for (const int team : {1, 4}) {
        SCOPED_TRACE(team);
        cuda_host::set_team_size(team);
        const unsigned blocks = 64;
        unsigned* ran = nullptr;
        ASSERT_EQ(cudaMalloc(&ran, sizeof(unsigned)), cudaSuccess);
        ASSERT_EQ(cudaMemset(ran, 0, sizeof(unsigned)), cudaSuccess);
        int n = 8;
        cufftHandle plan = 0, late = 0;
        ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &n, 1, 8, &n, 1, 8, CUFFT_C2C, 1), CUFFT_SUCCESS);
        cufftComplex* lines = nullptr;
        ASSERT_EQ(cudaMalloc(&lines, 8 * sizeof(cufftComplex)), cudaSuccess);

        EXPECT_EQ(launch_trap_in_block(blocks, ran), cudaErrorLaunchFailure);
        const std::optional<GpuFault> fault = gpu_fault();
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->where, "trap_in_block");
        EXPECT_EQ(fault->code, 719);
        EXPECT_EQ(fault->text, "unspecified launch failure");

        // everything the device is asked from now on fails with the fault, which reading does not clear
        unsigned count = 0;
        void* p = nullptr;
        EXPECT_EQ(cudaMemcpy(&count, ran, sizeof(unsigned), cudaMemcpyDeviceToHost), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaMemset(ran, 0, sizeof(unsigned)), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorLaunchFailure);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(launch_empty(dim3(1), dim3(32)), cudaErrorLaunchFailure);
        EXPECT_EQ(cufftExecC2C(plan, lines, lines, CUFFT_FORWARD), CUFFT_EXEC_FAILED);
        EXPECT_EQ(cufftPlanMany(&late, 1, &n, &n, 1, 8, &n, 1, 8, CUFFT_C2C, 1), CUFFT_ALLOC_FAILED);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
        EXPECT_EQ(gpu_fault()->where, "trap_in_block"); // the first fault stays the one recorded

        // the reset releases every allocation and plan: what is used of them afterwards fails and
        // is counted
        const unsigned long long released_uses = cuda_host::released_handle_uses();
        ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        clear_gpu_fault();
        EXPECT_EQ(cuda_host::bytes_in_use(), 0u);
        EXPECT_EQ(cudaMemcpy(&count, ran, sizeof(unsigned), cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
        EXPECT_EQ(cudaMemset(lines, 0, 8 * sizeof(cufftComplex)), cudaErrorInvalidValue);
        EXPECT_EQ(cufftExecC2C(plan, lines, lines, CUFFT_FORWARD), CUFFT_INVALID_PLAN);
        EXPECT_EQ(cuda_host::released_handle_uses() - released_uses, 3u);
        // The released memory stays reserved for its old owner (the emulator's own view of it):
        // it holds what ran before the trap: all of block 0 (both additions) and the first
        // addition of block 1's threads, and no block after it on one team thread; the trapping
        // block never completes, whatever the team.
        count = *ran;
        if (team == 1) {
            EXPECT_EQ(count, 2 * 64u + 64u);
        }
        EXPECT_LT(count, 2 * 64u * blocks);
        EXPECT_GE(count, 64u);
        EXPECT_EQ(cufftDestroy(plan), CUFFT_INVALID_PLAN);
        EXPECT_EQ(cudaFree(ran), cudaErrorInvalidValue);
        EXPECT_EQ(cudaFree(lines), cudaErrorInvalidValue);
        EXPECT_EQ(cuda_host::released_handle_uses() - released_uses, 6u);
        // a second free of it is an unknown address, no longer a released one
        EXPECT_EQ(cudaFree(lines), cudaErrorInvalidValue);
        EXPECT_EQ(cuda_host::released_handle_uses() - released_uses, 6u);

        // the fibers left waiting at the barrier run the next launches (blocks of 128 with barriers)
        unsigned* out = nullptr;
        ASSERT_EQ(cudaMalloc(&out, 8 * 128 * sizeof(unsigned)), cudaSuccess);
        ASSERT_EQ(launch_shared_per_block(8, out), cudaSuccess);
        std::vector<unsigned> v(8 * 128);
        ASSERT_EQ(cudaMemcpy(v.data(), out, v.size() * sizeof(unsigned), cudaMemcpyDeviceToHost), cudaSuccess);
        for (unsigned i = 0; i < v.size(); i++) ASSERT_EQ(v[i], i / 128);
        cudaFree(out);
    }
}

// An armed copy failure is the fault of that copy alone: the device goes on working.
TEST_F(Faults, ArmedCopyFailureLeavesTheDeviceWorking)
{
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(float)), cudaSuccess);
    const float host[4] = {1, 2, 3, 4};
    float back[4] = {};
    cuda_host::fail_copy(2);
    EXPECT_EQ(cudaMemcpy(d, host, sizeof(host), cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
    EXPECT_STREQ(cudaGetErrorString(cudaErrorIllegalAddress), "an illegal memory access was encountered");
    EXPECT_EQ(back[3], 0.0f); // nothing copied
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(launch_empty(dim3(2), dim3(32)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back[3], 4.0f);
    // disarmed before it comes
    cuda_host::fail_copy(1);
    cuda_host::fail_copy(0);
    EXPECT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(d);
}

// An armed launch failure: that launch runs nothing and fails, pending once for
// cudaGetLastError; with cudaErrorLaunchFailure it faults the device as a trap does.
TEST_F(Faults, ArmedLaunchFailureFailsThatLaunchAlone)
{
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(float)), cudaSuccess);
    const float ones[4] = {1, 1, 1, 1};
    ASSERT_EQ(cudaMemcpy(d, ones, sizeof(ones), cudaMemcpyHostToDevice), cudaSuccess);
    const unsigned long long before = cuda_host::launch_count();
    cuda_host::fail_launch(2);
    EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaSuccess);
    EXPECT_EQ(launch_scale_by(3.0f, 4, d), cudaErrorLaunchOutOfResources);
    EXPECT_EQ(launch_scale_by(5.0f, 4, d), cudaSuccess);
    EXPECT_EQ(cuda_host::launch_count() - before, 3u);
    float back[4] = {};
    ASSERT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back[0], 10.0f) << "the failed launch ran";
    EXPECT_EQ(back[3], 10.0f);
    ASSERT_TRUE(gpu_fault().has_value());
    EXPECT_EQ(gpu_fault()->where, "scale_by");
    clear_gpu_fault();

    // as a kernel fault: every later call fails until the reset
    cuda_host::fail_launch(1, cudaErrorLaunchFailure);
    EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaErrorLaunchFailure);
    EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaErrorLaunchFailure);
    // freed before the reset, as a device's reset releases it
    EXPECT_EQ(cudaFree(d), cudaErrorLaunchFailure);
    EXPECT_EQ(reset_faulted_device(), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(d, ones, sizeof(ones), cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(launch_scale_by(0.5f, 4, d), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back[1], 0.5f);
    cudaFree(d);
}

// Armed plan and execution failures of the FFT library: no plan, no memory taken, nothing
// transformed; the next calls work.
TEST_F(Faults, ArmedFftFailuresFailThatCallAlone)
{
    int n = 8, embed = 0;
    double2* data = nullptr;
    ASSERT_EQ(cudaMalloc(&data, 8 * sizeof(double2)), cudaSuccess);
    std::vector<double2> host(8, double2{1.0, 0.0}), back(8);
    ASSERT_EQ(cudaMemcpy(data, host.data(), 8 * sizeof(double2), cudaMemcpyHostToDevice), cudaSuccess);
    const std::size_t bytes = cuda_host::bytes_in_use();
    const unsigned long long live = cuda_host::fft_plans_live(), plans = cuda_host::fft_plan_count(),
                             execs = cuda_host::fft_exec_count();
    cufftHandle plan = 0;
    cuda_host::fail_fft_plan(1);
    EXPECT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, 8, &embed, 1, 8, CUFFT_Z2Z, 1), CUFFT_INTERNAL_ERROR);
    EXPECT_EQ(cuda_host::fft_plans_live(), live);
    EXPECT_EQ(cuda_host::bytes_in_use(), bytes);
    ASSERT_EQ(cufftPlanMany(&plan, 1, &n, &embed, 1, 8, &embed, 1, 8, CUFFT_Z2Z, 1), CUFFT_SUCCESS);

    cuda_host::fail_fft_exec(2);
    EXPECT_EQ(cufftExecZ2Z(plan, data, data, CUFFT_FORWARD), CUFFT_SUCCESS);
    EXPECT_EQ(cufftExecZ2Z(plan, data, data, CUFFT_FORWARD), CUFFT_EXEC_FAILED);
    ASSERT_EQ(cudaMemcpy(back.data(), data, 8 * sizeof(double2), cudaMemcpyDeviceToHost), cudaSuccess);
    // one transform of the ones: 8 at frequency 0 only
    EXPECT_EQ(back[0].x, 8.0);
    EXPECT_EQ(back[1].x, 0.0);
    EXPECT_EQ(cufftExecZ2Z(plan, data, data, CUFFT_INVERSE), CUFFT_SUCCESS);
    ASSERT_EQ(cudaMemcpy(back.data(), data, 8 * sizeof(double2), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back[5].x, 8.0);
    EXPECT_EQ(cuda_host::fft_plan_count() - plans, 2u);
    EXPECT_EQ(cuda_host::fft_exec_count() - execs, 3u);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cufftDestroy(plan), CUFFT_SUCCESS);
    cudaFree(data);
}

// Failures met inside a fallback scope are the scope's: forgotten when the device still works,
// recorded (once, the first) when the device is faulted at the scope's end; a nested scope hands
// a kept fault to the one around it.
TEST_F(Faults, FallbackScopeKeepsOnlyTheFaultsThatLeaveTheDeviceFaulted)
{
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(float)), cudaSuccess);
    {
        GpuFallbackScope scope;
        cuda_host::fail_launch(1);
        EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaErrorLaunchOutOfResources);
        ASSERT_TRUE(scope.failure().has_value());
        EXPECT_EQ(scope.failure()->where, "scale_by");
        EXPECT_FALSE(gpu_fault().has_value());
    }
    EXPECT_FALSE(gpu_fault().has_value()) << "a refused launch alone halts nothing";

    {
        GpuFallbackScope outer;
        {
            GpuFallbackScope inner;
            cuda_host::fail_launch(1, cudaErrorLaunchFailure);
            EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaErrorLaunchFailure);
            EXPECT_EQ(launch_scale_by(2.0f, 4, d), cudaErrorLaunchFailure);
        }
        ASSERT_TRUE(outer.failure().has_value());
        EXPECT_FALSE(gpu_fault().has_value());
    }
    ASSERT_TRUE(gpu_fault().has_value());
    EXPECT_EQ(gpu_fault()->where, "scale_by");
    EXPECT_EQ(gpu_fault()->code, static_cast<int>(cudaErrorLaunchFailure));
    cudaFree(d);
    EXPECT_EQ(reset_faulted_device(), cudaSuccess);
    EXPECT_FALSE(gpu_fault().has_value());
}

// Races a device does not order: ThreadSanitizer reports them at their line. These run only in
// the ThreadSanitizer build, as tests that must fail (TAVIK_RUN_RACES=1 names the race to run).
TEST_F(Faults, RacesAreReported)
{
    const char* race = std::getenv("TAVIK_RUN_RACES");
    if (!race) GTEST_SKIP() << "run by the ThreadSanitizer build only";
    cuda_host::set_team_size(4);
    if (std::string(race) == "barrier") {
        unsigned* out = nullptr;
        ASSERT_EQ(cudaMalloc(&out, 128 * sizeof(unsigned)), cudaSuccess);
        launch_missing_barrier(1, out);
        cudaFree(out);
    }
    else {
        float* total = nullptr;
        ASSERT_EQ(cudaMalloc(&total, sizeof(float)), cudaSuccess);
        launch_nonatomic_sum(64, total);
        cudaFree(total);
    }
}

} // namespace

#endif
