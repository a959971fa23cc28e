// A reader of the GPU's data (an output value, a profile, a histogram, an average, a saved file or
// picture) that meets a device fault, a copy of its own that fails or a kernel fault recorded
// before it: its line fails naming the fault, and the simulation leaves the device with the
// magnetisation it last handed back, so that the next save works and saves that.

#include <filesystem>
#include <string>
#include <vector>

#include "gpu/supermesh/device_fault_kernels.h"
#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace reader_fault_test {

class GpuReaderFault : public GpuSimulation {
protected:
    // the film precessing on the GPU, a few steps past the last magnetisation it handed back
    void on_gpu_past_the_hand_back()
    {
        ASSERT_EQ(code_of("setangle permalloy 90 10"), 0);
        ASSERT_EQ(code_of("setfield 1e5 0 0"), 0);
        ASSERT_EQ(code_of("setode LLG RK4"), 0);
        ASSERT_EQ(code_of("setdt 5e-14"), 0);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        run(true, 20);
        // a save hands the magnetisation back
        ASSERT_EQ(code_of("saveovf2mag permalloy bin8 handed.ovf"), 0);
        run(true, 20);
    }
};

TEST_F(GpuReaderFault, AReaderThatMeetsAFaultFailsItsLineAndTheNextSaveWorks)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    struct Reader {
        std::string line;
        int code;
    };
    const std::vector<Reader> readers = {
        {"showdata <M> permalloy", ERRCODE_GPU_CRIT},
        {"dp_getprofile 0 2.5nm 2.5nm 10nm 2.5nm 2.5nm 0", ERRCODE_GPU_CRIT},
        {"dp_histogram permalloy 0 1", ERRCODE_GPU_CRIT},
        {"averagemeshrect permalloy", ERRCODE_GPU_CRIT},
        {"dp_topocharge permalloy", ERRCODE_GPU_CRIT},
        {"saveovf2mag permalloy bin8 m.ovf", ERRCODE_FILE_SAVE},
        {"saveovf2 permalloy bin8 shown.ovf", ERRCODE_FILE_SAVE},
        {"savemeshimage picture", ERRCODE_FILE_SAVE},
        {"saveimage picture", ERRCODE_FILE_SAVE},
    };
    const std::string file = (dir / "after_fault").string();
    for (const Reader& r : readers)
        for (const bool kernel : {false, true}) {
            SCOPED_TRACE(r.line + (kernel ? ", kernel fault" : ", copy fault"));
            on_gpu_past_the_hand_back();
            if (HasFatalFailure()) return;
            const VEC_VC<DBL3> handed = mesh("permalloy").M;

            if (kernel) {
                ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
            }
            else cuda_host::fail_copy(1);
            const Strings returned = script("*" + r.line);
            cuda_host::fail_copy(0);
            const std::string shown = out.str();
            ASSERT_EQ(returned.size(), 1u);
            EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(r.code), 0), 0u) << returned[0];
            EXPECT_NE(returned[0].find(kernel ? "GPU fault in trapping_kernel" : "GPU fault in copy from the device"),
                      std::string::npos)
                << returned[0];
            EXPECT_NE(shown.find("The GPU was switched off after a GPU fault"), std::string::npos) << shown;

            // the simulation is on the CPU with what the GPU last handed back, and saves it
            EXPECT_FALSE(gpu_fault());
            EXPECT_EQ(script("*cuda"), Strings({"0"}));
            ASSERT_EQ(code_of("savesim " + file), 0);
            ASSERT_EQ(code_of("loadsim " + file), 0);
            const VEC_VC<DBL3>& saved = mesh("permalloy").M;
            ASSERT_EQ(saved.linear_size(), handed.linear_size());
            for (std::size_t i = 0; i < saved.linear_size(); i++) EXPECT_EQ(saved[i], handed[i]) << "cell " << i;
        }
#endif
}

} // namespace reader_fault_test
