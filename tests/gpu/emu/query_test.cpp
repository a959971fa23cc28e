// The GPU query the layer installs: the emulated device is reported only when asked for.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/GpuLayer.h"
#include "gpu/gpu_test_support.h"
#include "platform/GpuQuery.h"

namespace {

#if !defined(TAVIK_GPU_CUDA)
TEST(GpuQuery, EmulatedDeviceOnlyWhenAskedFor)
{
    register_gpu_layer();
    platform::GpuQuery& q = platform::gpu_query();

    // The same q answers both halves of the test, so the variable has to be read at each call and
    // not once at registration.
    unsetenv("TAVIK_GPU_EMULATION");
    EXPECT_EQ(q.device_count(), 0);
    EXPECT_EQ(q.device_properties(0).major, 0);
    EXPECT_FALSE(q.select_device(0));
    EXPECT_EQ(q.memory_status().total_bytes, 0u);

    setenv("TAVIK_GPU_EMULATION", "1", 1);
    ASSERT_EQ(q.device_count(), 1);
    const platform::GpuDeviceProperties p = q.device_properties(0);
    EXPECT_EQ(p.major, 8);
    EXPECT_EQ(p.minor, 0);
    EXPECT_EQ(p.name, "Tavik host emulation");
    // Index 1 is past the only device and gives major 0, the same answer as index 0 gave while no
    // device was reported.
    EXPECT_EQ(q.device_properties(1).major, 0);
    EXPECT_TRUE(q.select_device(0));
    EXPECT_FALSE(q.select_device(1));
    EXPECT_EQ(q.memory_status().total_bytes, cuda_host::memory_budget());
    EXPECT_EQ(q.memory_status().free_bytes, cuda_host::memory_budget() - cuda_host::bytes_in_use());
    unsetenv("TAVIK_GPU_EMULATION");

    // a query installed over the standard one, and back
    platform::set_gpu_query(nullptr);
    // Passing null brings back the registered query itself, so the address is compared and not
    // just its answers.
    EXPECT_EQ(&platform::gpu_query(), &q);
}
#else
TEST(GpuQuery, ReportsTheRuntimesDevices)
{
    register_gpu_layer();
    int count = 0;
    // A failing runtime call counts as zero devices, which lets the test hold on a machine without
    // a usable one.
    if (cudaGetDeviceCount(&count) != cudaSuccess) count = 0;
    EXPECT_EQ(platform::gpu_query().device_count(), count);
}
#endif

} // namespace
