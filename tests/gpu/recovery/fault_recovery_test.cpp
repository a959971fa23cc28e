// Leaving a faulted device with twins that hold device memory and FFT plans: everything is freed
// and destroyed before the device is reset, so that no handle the reset released is used after it
// (on a device the reset has freed them, and a free of one may crash the recovery); the user is
// told which call met the fault and, outside the checked mode, how to have the kernel that
// faulted named.

#include <string>

#include "convolution/ConvolutionDataCUDA.h"
#include "gpu/emu/emu_fft_plans.h"
#include "gpu/supermesh/device_fault_kernels.h"
#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/cufft.h"
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace fault_recovery_test {

constexpr const char* CHECKED_NOTE = "the kernel named may be a later one: set TAVIK_GPU_CHECKED=1 to name the one that faulted";
// the same when the call named is not a kernel (a copy, a transform)
constexpr const char* CALL_NOTE = "the call named may have come after the kernel that faulted: set TAVIK_GPU_CHECKED=1 to name that kernel";

class GpuFaultRecovery : public GpuSimulation {
protected:
    // the default mesh with its demagnetising field (a convolution with FFT plans) on the GPU,
    // a few steps taken
    void on_gpu_with_demag()
    {
        ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
        mesh("permalloy").M = pattern_of(mesh("permalloy"), 0.3);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        for (int s = 0; s < 2; s++) {
            sim->SMesh.AdvanceTimeCUDA();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << sim->SMesh.GetStepError().info();
        }
    }
};

TEST_F(GpuFaultRecovery, TheTwinsFreeBeforeTheResetAndTheMessageNamesTheCheckedMode)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    const std::size_t bytes = device_bytes_in_use();
    const unsigned long long plans = emu_fft_plans_live();
    // how the user leaves the faulted device: switching the GPU off, or the recovery from a
    // critical error; each with the checked mode off and on
    struct Case {
        const char* name;
        bool checked;
        bool recovery;
    };
    for (const Case c : {Case{"cuda 0, unchecked", false, false}, Case{"cuda 0, checked", true, false},
                         Case{"recovery, unchecked", false, true}}) {
        SCOPED_TRACE(c.name);
        out.str("");
        on_gpu_with_demag();
        ASSERT_GT(emu_fft_plans_live(), plans);
        ASSERT_GT(device_bytes_in_use(), bytes);
        if (c.recovery) {
            ASSERT_EQ(code_of("savesim " + (dir / "before_fault").string()), 0);
        }

        set_gpu_checked(c.checked);
        ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
        set_gpu_checked(true);
        sim->SMesh.AdvanceTimeCUDA();
        const std::string stopped = sim->SMesh.GetStepError().info();
        EXPECT_EQ(sim->SMesh.GetStepError().error_code, ERRCODE_GPU_CRIT);
        EXPECT_NE(stopped.find("trapping_kernel: unspecified launch failure (code 719)"), std::string::npos) << stopped;
        EXPECT_EQ(stopped.find(CHECKED_NOTE) != std::string::npos, !c.checked) << stopped;

        const unsigned long long released = cuda_host::released_handle_uses();
        if (c.recovery) sim->RecoverFromCriticalError();
        else ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        // nothing freed, copied or destroyed on a handle of the reset, and nothing left behind
        EXPECT_EQ(cuda_host::released_handle_uses(), released);
        EXPECT_EQ(emu_fft_plans_live(), plans);
        EXPECT_EQ(device_bytes_in_use(), bytes);
        expect_all_on_cpu(c.name);
        EXPECT_FALSE(gpu_fault());

        const std::string shown = out.str();
        EXPECT_NE(shown.find("The GPU was switched off after a GPU fault in trapping_kernel: unspecified launch failure"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find(CHECKED_NOTE) != std::string::npos, !c.checked) << shown;

        // the CPU steps on, and the GPU can be had again
        sim->SMesh.AdvanceTime();
        EXPECT_FALSE(sim->SMesh.GetStepError()) << sim->SMesh.GetStepError().info();
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.AdvanceTimeCUDA();
        EXPECT_FALSE(sim->SMesh.GetStepError()) << sim->SMesh.GetStepError().info();
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        ASSERT_FALSE(sim->SMesh.DelModule("permalloy", MOD_DEMAG));
    }
#endif
}

// The wall fit keeps device arrays of its own beside the mesh twin: they go when the mesh leaves
// the GPU, by a plain switch or after a fault, and a fit on the GPU again gives the CPU's value
// without touching memory the reset released.
TEST_F(GpuFaultRecovery, TheWallFitLeavesNoDeviceMemoryAndFitsAgainAfterAFault)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    // a strip of 40 x 4 cells holding a wall of width 20 nm at x = 93 nm
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(200 * nm, 20 * nm, 5 * nm)), {}));
    Mesh& strip = mesh("permalloy");
    for (std::size_t i = 0; i < strip.M.linear_size(); i++) {
        const double t = std::tanh(3.14159265358979 * (strip.M.cellidx_to_position((int)i).x - 93 * nm) / (20 * nm));
        strip.M[i] = DBL3(-t, std::sqrt(1 - t * t), 0) * Ms_permalloy;
    }
    const DBL2 cpu = strip.Get_dwpos_x(Rect());
    ASSERT_NE(cpu, DBL2());
    const std::size_t bytes = device_bytes_in_use();
    auto fit_on_gpu = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        const DBL2 gpu = mesh("permalloy").Get_dwpos_x(Rect());
        EXPECT_NEAR(gpu.x, cpu.x, 1e-2 * 5 * nm);
        EXPECT_NEAR(gpu.y, cpu.y, 1e-3 * cpu.y);
        // the output as a user asks for it
        EXPECT_EQ(code_of("showdata dwpos_x permalloy"), 0);
    };

    fit_on_gpu("first fit");
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes);

    fit_on_gpu("before the fault");
    ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
    const unsigned long long released = cuda_host::released_handle_uses();
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(device_bytes_in_use(), bytes);
    fit_on_gpu("after the fault");
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(cuda_host::released_handle_uses(), released);
    EXPECT_EQ(device_bytes_in_use(), bytes);
#endif
}

// A fault inside a transform (an illegal address in one of the library's kernels, which the
// execution only queues). In the checked mode the execution is waited for and named; outside it
// the next call meets the fault, and the note that comes with it says what that call is: a copy
// is "the call named", not a kernel.
TEST_F(GpuFaultRecovery, AFaultInsideATransformIsNamedByItInTheCheckedMode)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    constexpr int n = 16;
    cufftComplex* data = nullptr;
    ASSERT_EQ(cudaMalloc(&data, n * sizeof(cufftComplex)), cudaSuccess);
    int length = n, embed = n;
    cufftHandle plan = 0;
    ASSERT_EQ(cufftPlanMany(&plan, 1, &length, &embed, 1, n, &embed, 1, n, CUFFT_C2C, 1), CUFFT_SUCCESS);
    auto faulting_transform = [&] {
        cuda_host::fault_fft_exec(1);
        return cufft_exec_check(cufftExecC2C(plan, data, data, CUFFT_FORWARD), "cufftExecC2C of the test");
    };

    set_gpu_checked(true);
    EXPECT_NE(faulting_transform(), CUFFT_SUCCESS);
    std::optional<GpuFault> fault = gpu_fault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->where, "cufftExecC2C of the test");
    EXPECT_EQ(fault->code, int(cudaErrorIllegalAddress));
    std::string text = gpu_fault_text(*fault);
    EXPECT_EQ(text.find("the call named"), std::string::npos) << text;
    EXPECT_EQ(text.find("the kernel named"), std::string::npos) << text;
    ASSERT_EQ(reset_faulted_device(), cudaSuccess);

    // the handles went with the reset
    ASSERT_EQ(cudaMalloc(&data, n * sizeof(cufftComplex)), cudaSuccess);
    ASSERT_EQ(cufftPlanMany(&plan, 1, &length, &embed, 1, n, &embed, 1, n, CUFFT_C2C, 1), CUFFT_SUCCESS);
    set_gpu_checked(false);
    EXPECT_EQ(faulting_transform(), CUFFT_SUCCESS);
    EXPECT_FALSE(gpu_fault());
    cufftComplex read{};
    EXPECT_NE(gpu_detail::checked_copy(&read, data, sizeof(read), cudaMemcpyDeviceToHost), cudaSuccess);
    set_gpu_checked(true);
    fault = gpu_fault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->where, gpu_detail::copy_from_device);
    text = gpu_fault_text(*fault);
    EXPECT_NE(text.find(CALL_NOTE), std::string::npos) << text;
    EXPECT_EQ(text.find("the kernel named"), std::string::npos) << text;
    ASSERT_EQ(reset_faulted_device(), cudaSuccess);
#endif
}

// The same inside a time step with the demagnetising convolution on the GPU: in the checked mode
// the step stops naming the execution, and the simulation leaves the device as after any fault.
TEST_F(GpuFaultRecovery, AFaultInsideAStepsTransformStopsItNamingTheExecution)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    const std::size_t bytes = device_bytes_in_use();
    on_gpu_with_demag();
    cuda_host::fault_fft_exec(1);
    sim->SMesh.AdvanceTimeCUDA();
    cuda_host::fault_fft_exec(0);
    const std::string stopped = sim->SMesh.GetStepError().info();
    EXPECT_EQ(sim->SMesh.GetStepError().error_code, ERRCODE_GPU_CRIT);
    EXPECT_NE(stopped.find("cufftExec"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("an illegal memory access was encountered (code 700)"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find("named may"), std::string::npos) << stopped;
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    expect_all_on_cpu("after the fault");
    EXPECT_EQ(device_bytes_in_use(), bytes);
#endif
}

} // namespace fault_recovery_test
