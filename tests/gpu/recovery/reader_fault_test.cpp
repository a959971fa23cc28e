// A reader of the GPU's data (an output value, a profile, a histogram, an average, a saved file or
// picture) that meets a device fault, a copy of its own that fails or a kernel fault recorded
// before it (the line is then not run): its line fails naming the fault, and the simulation
// leaves the device with the magnetisation it last handed back, so that the next save works and
// saves that.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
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

    // the average magnetisation a script client is answered, as numbers
    std::vector<double> shown_average()
    {
        std::vector<double> values;
        for (const std::string& v : script("*showdata <M> permalloy")) values.push_back(std::stod(v));
        return values;
    }
    void expect_average_of(const VEC_VC<DBL3>& M)
    {
        DBL3 sum;
        for (std::size_t i = 0; i < M.linear_size(); i++) sum += M[i];
        const DBL3 average = sum / (double)M.linear_size();
        const std::vector<double> shown = shown_average();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_NEAR(shown[0], average.x, 1e-5 * Ms_permalloy);
        EXPECT_NEAR(shown[1], average.y, 1e-5 * Ms_permalloy);
        EXPECT_NEAR(shown[2], average.z, 1e-5 * Ms_permalloy);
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
            // a kernel fault is recorded before the line, which then is not run (a save writes
            // nothing); a copy fault is met by the reader itself, which fails with its own code
            const int code = kernel ? ERRCODE_GPU_CRIT : r.code;
            EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0), 0u) << returned[0];
            EXPECT_NE(returned[0].find(kernel ? "GPU fault in trapping_kernel" : "GPU fault in copy from the device"),
                      std::string::npos)
                << returned[0];
            EXPECT_NE(shown.find("The GPU was switched off after a GPU fault"), std::string::npos) << shown;

            // the simulation is on the CPU with what the GPU last handed back, and saves it
            EXPECT_FALSE(gpu_fault());
            EXPECT_EQ(script("*cuda"), Strings({"0"}));
            expect_average_of(handed);
            ASSERT_EQ(code_of("savesim " + file), 0);
            ASSERT_EQ(code_of("loadsim " + file), 0);
            const VEC_VC<DBL3>& saved = mesh("permalloy").M;
            ASSERT_EQ(saved.linear_size(), handed.linear_size());
            for (std::size_t i = 0; i < saved.linear_size(); i++) EXPECT_EQ(saved[i], handed[i]) << "cell " << i;
        }
#endif
}

// The same while a run goes on: the run stops with the reader's line, and the next save works.
TEST_F(GpuReaderFault, AReaderThatMeetsAFaultDuringARunStopsIt)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    on_gpu_past_the_hand_back();
    ASSERT_EQ(code_of("editstagestop 0 iter 1000000"), 0);
    ASSERT_EQ(code_of("run"), 0);
    // A command said to be waiting keeps the run loop from taking the mutex for another iteration:
    // the failing copy is then the reader's, armed between two iterations.
    sim->commandsWaiting.fetch_add(1);
    VEC_VC<DBL3> handed;
    {
        std::lock_guard<std::mutex> between(sim->commandMutex);
        ASSERT_TRUE(sim->IsSimulationRunning());
        handed = mesh("permalloy").M;
        cuda_host::fail_copy(1);
    }
    const Strings returned = script("*showdata <M> permalloy");
    cuda_host::fail_copy(0);
    sim->commandsWaiting.fetch_sub(1);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_GPU_CRIT), 0), 0u) << returned[0];
    EXPECT_NE(returned[0].find("GPU fault in copy from the device"), std::string::npos) << returned[0];

    // (a guard against a hang, not a timing assumption)
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(sim->IsSimulationRunning());
    EXPECT_TRUE(sim->LastRunFailed());
    EXPECT_EQ(script("*cuda"), Strings({"0"}));
    expect_average_of(handed);
    EXPECT_EQ(code_of("savesim " + (dir / "after_fault").string()), 0);
#endif
}

} // namespace reader_fault_test
