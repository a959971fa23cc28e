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
