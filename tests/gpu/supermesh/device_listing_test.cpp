// The console's device and memory lines with the emulated device: the device the program reports,
// selectable, and the device memory the super-mesh records; without a device, N/A.

#include "gpu_simulation_support.h"

#include <regex>

using namespace gpu_simulation_test;

TEST_F(GpuSimulation, TheConsoleListsTheEmulatedDeviceAndItsMemory)
{
    if (IsSkipped()) return;
    // (the names and the memory are the emulated device's)
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    // the device entry's text, marked in plain output as the selected device, never as a device
    // this build cannot use
    const std::string listing = console("cuda");
    EXPECT_NE(listing.find("Device 0 :  *Tavik host emulation; Compute: 8 \n"), std::string::npos) << listing;
    EXPECT_EQ(code_of("selectcudadevice 0"), 0);

    // the device's free and total memory as the emulation reports them
    ASSERT_EQ(code_of("cuda 1"), 0);
    const std::string memory = console("memory");
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(memory, figures, std::regex("GPU free memory \\(MB\\) :\\s+(\\d+)\\s+out of \\(MB\\) :\\s+(\\d+)")))
        << memory;
    const unsigned long long free = std::stoull(figures[1]), total = std::stoull(figures[2]);
    EXPECT_EQ(total, (unsigned long long)(cuda_host::memory_budget() >> 20)) << memory;
    EXPECT_GT(free, 0u) << memory;
    EXPECT_LE(free, total) << memory;
    ASSERT_EQ(code_of("cuda 0"), 0);

    // a program without a device lists none
    emulation.set("TAVIK_GPU_EMULATION", "0");
    make_simulation();
    const std::string none = console("cuda");
    EXPECT_NE(none.find("CUDA status :  N/A"), std::string::npos) << none;
    EXPECT_EQ(none.find("Device 0"), std::string::npos) << none;
    sim.reset();
    emulation.set("TAVIK_GPU_EMULATION", "1");
#endif
}
