// A cell-size or rectangle change with the GPU on whose device arrays cannot be had:
// - weighed against the device's free memory first, it is refused with code 5 and its figures
//   before anything is allocated: the mesh, its magnetisation and the GPU as they were;
// - failing in an allocation after that, the old sizes come back with the GPU on and the
//   magnetisation as it was; no file is reloaded.

#include <utility>
#include <vector>
#include <filesystem>

#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/cufft.h"
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace device_memory_resize_test {

// the two resizes of the default mesh that the allocation and fault tests take apart, each with
// the line that undoes it
struct ResizeLine {
    const char* line;
    const char* undo;
};
inline constexpr ResizeLine resize_lines[] = {
    {"cellsize permalloy 2.5nm", "cellsize permalloy 5nm"},
    {"meshrect permalloy 0 0 0 320nm 320nm 5nm", "meshrect permalloy 0 0 0 160nm 160nm 5nm"},
};

class DeviceMemoryResize : public KeptWorkOnGpu {
protected:
    // 32 x 32 x 1 cells of 5 nm with a different magnetisation in every cell, then on the GPU
    void SetUp() override
    {
        GpuSimulation::SetUp();
        if (IsSkipped()) return;
        if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's memory budget";
        start_on_gpu("0 0 0 160nm 160nm 5nm");
        std::size_t free_bytes = 0;
        ASSERT_EQ(cudaMemGetInfo(&free_bytes, &full_budget), cudaSuccess);
        ASSERT_EQ(mesh("permalloy").n, SZ3(32, 32, 1));
    }

    void expect_as_before(const std::string& when)
    {
        EXPECT_EQ(sim->SMesh.size(), 1) << when;
        EXPECT_EQ(mesh("permalloy").n, SZ3(32, 32, 1)) << when;
        EXPECT_EQ(mesh("permalloy").h, DBL3(5 * nm)) << when;
        EXPECT_EQ(mesh("permalloy").meshRect, Rect(DBL3(), DBL3(160 * nm, 160 * nm, 5 * nm))) << when;
        // the device still computes on the sizes it holds
        expect_device_kept(when);
    }

    std::size_t full_budget = 0;
};

} // namespace device_memory_resize_test

using namespace device_memory_resize_test;

// 1 nm cells need 25 times the device arrays of 5 nm ones; the device has 1 MB more than it holds.
TEST_F(DeviceMemoryResize, AChangeTheDeviceCannotHoldIsRefusedBeforeAnythingIsAllocated)
{
    struct Case {
        const char* line;
    } cases[] = {
        {"cellsize permalloy 1nm"},
        {"meshrect permalloy 0 0 0 800nm 800nm 5nm"},
    };
    for (const Case& c : cases) {
        emu_memory_budget(device_bytes_in_use() + (1u << 20));
        emu_fail_allocation(1);
        const std::string said = answer(c.line);
        EXPECT_TRUE(emu_nothing_allocated_since_armed()) << c.line;
        emu_memory_budget(full_budget);
        EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << c.line << ": " << said;
        EXPECT_NE(said.find("MB"), std::string::npos) << c.line << ": " << said;
        EXPECT_NE(said.find("device"), std::string::npos) << c.line << ": " << said;
        expect_as_before(c.line);
    }
}

// The estimate passes and the k-th allocation of the change fails, for every k up to the change's
// last allocation: the old sizes come back on the device, the magnetisation as it was (the failed
// attempt resized it by interpolation), and no file is reloaded.
TEST_F(DeviceMemoryResize, AnAllocationThatFailsAfterTheEstimatePutsTheOldSizesBackOnTheDevice)
{
    for (const ResizeLine& c : resize_lines) {
        int failed = 0;
        for (int k = 1; k <= 64; k++) {
            const std::string when = std::string(c.line) + ", allocation " + std::to_string(k);
            emu_fail_allocation(k);
            const std::string said = answer(c.line);
            emu_fail_allocation(0);
            if (said.rfind("ERROR : ", 0) != 0) {
                // past the change's allocations: it took place, and is undone for the next line
                ASSERT_EQ(code_of(c.undo), 0) << when;
                mesh("permalloy").M = M_before;
                mesh("permalloy").copy_magnetisation_to_twin();
                break;
            }
            failed++;
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << when << ": " << said;
            EXPECT_NE(said.find("keeps its size"), std::string::npos) << when << ": " << said;
            expect_as_before(when);
        }
        EXPECT_GT(failed, 0) << c.line;
    }
}

// With the demagnetising field on, the change also makes FFT plans: whichever allocation of the
// change fails (an array's or a plan's work area), the refusal is the whole of it. No device fault
// is kept, so the simulation saves, and the old sizes compute on. (Some failures are answered by
// a host path and the change takes place: it is undone for the next allocation.)
TEST_F(DeviceMemoryResize, AFailedPlanAllocationIsPartOfTheRefusalNotADeviceFault)
{
#if !defined(TAVIK_GPU_CUDA)
    ASSERT_EQ(code_of("addmodule permalloy demag"), 0);
    ASSERT_EQ(code_of("computefields"), 0);
    int failed = 0, plans_failed = 0;
    for (int k = 1; k <= 36; k++) {
        const std::string when = "allocation " + std::to_string(k);
        const unsigned long long plans = cuda_host::fft_plan_count();
        const unsigned long long live = cuda_host::fft_plans_live();
        emu_fail_allocation(k);
        const std::string said = answer("cellsize permalloy 2.5nm");
        emu_fail_allocation(0);
        EXPECT_FALSE(gpu_fault()) << when << ": " << gpu_fault_text(*gpu_fault());
        if (said.rfind("ERROR : ", 0) != 0) {
            ASSERT_EQ(code_of("cellsize permalloy 5nm"), 0) << when;
            mesh("permalloy").M = M_before;
            mesh("permalloy").copy_magnetisation_to_twin();
            continue;
        }
        failed++;
        // a plan asked for that was not made: its work area was the allocation that failed
        if (cuda_host::fft_plan_count() > plans && cuda_host::fft_plans_live() <= live) plans_failed++;
        EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << when << ": " << said;
        EXPECT_EQ(code_of("savesim " + (dir / "refused").string()), 0) << when;
        expect_as_before(when);
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(plans_failed, 0);
#endif
}

// A budget that passes the estimate and not the arrays, and the k-th allocation from the change
// on failing as well: a failure while the old sizes are configured again (the failed attempt's
// arrays holding device memory) makes the set-up leave the device and come back to it on the old
// sizes. A launch that fails on the way leaves a fault the device cannot take the set-up back
// with: the GPU is off, the message names the fault and says so, and the simulation is on the
// CPU as it was.
TEST_F(DeviceMemoryResize, ADeviceFilledByTheFailedAttemptTakesTheOldSizesBackOrSaysTheGpuWentOff)
{
    const MeshArrayPlan now = mesh("permalloy").array_plan();
    MeshArrayPlan planned = now;
    planned.n = SZ3(64, 64, 2);
    // just above the device arrays the estimate counts for 2.5 nm cells
    const double growth = 0.5 * (mesh_array_bytes(planned) - mesh_array_bytes(now));
    int kept_on = 0, switched_off = 0;
    // the k-th allocation failing; then the 4th (the put-back's, after which the set-up leaves
    // the device) with the l-th launch failing as well
    std::vector<std::pair<int, int>> failures;
    for (int k : {0, 1, 2, 3, 4, 6, 8, 12, 16, 20}) failures.emplace_back(k, 0);
    for (int l : {1, 2, 3}) failures.emplace_back(4, l);
    for (const auto& [k, l] : failures) {
        const std::string when = "allocation " + std::to_string(k) + ", launch " + std::to_string(l);
        emu_memory_budget(device_bytes_in_use() + static_cast<std::size_t>(growth * 1.05));
        emu_fail_allocation(k);
        emu_fail_launch(l);
        const std::string said = answer("cellsize permalloy 2.5nm");
        emu_fail_allocation(0);
        emu_fail_launch(0);
        emu_memory_budget(full_budget);
        // a failed launch is a fault the answer names; else it is the memory
        if (l == 0) {
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << when << ": " << said;
        }
        else {
            EXPECT_NE(said.find("GPU fault in"), std::string::npos) << when << ": " << said;
        }
        EXPECT_NE(said.find("keeps its size"), std::string::npos) << when << ": " << said;
        if (said.find("the GPU was switched off") == std::string::npos) {
            kept_on++;
            expect_as_before(when);
            continue;
        }
        // the GPU could not be had again: the host holds the set-up as it was
        switched_off++;
        EXPECT_EQ(out.str().find("critical"), std::string::npos) << when << ": " << out.str();
        expect_all_on_cpu(when);
        EXPECT_EQ(mesh("permalloy").n, SZ3(32, 32, 1)) << when;
        EXPECT_EQ(mesh("permalloy").h, DBL3(5 * nm)) << when;
        ASSERT_EQ(mesh("permalloy").M.linear_size(), M_before.linear_size()) << when;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < M_before.linear_size(); i++) differ += mesh("permalloy").M[i] != M_before[i];
        EXPECT_EQ(differ, 0u) << when;
        ASSERT_EQ(script("*cuda 1"), Strings({"1"})) << when;
    }
    EXPECT_GT(kept_on, 0);
    EXPECT_GT(switched_off, 0);
}

// The super-mesh demagnetising field on the device: a magnetic super-mesh cell the device cannot
// hold is refused the same way, the super-mesh grid as it was.
TEST_F(DeviceMemoryResize, ASuperMeshCellSizeTheDeviceCannotHoldIsRefusedBeforeAnythingIsAllocated)
{
    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    const DBL3 h_fm = sim->SMesh.GetSuperMeshCellsize_FM();
    emu_memory_budget(device_bytes_in_use() + (1u << 20));
    emu_fail_allocation(1);
    const std::string said = answer("fmscellsize 1nm");
    EXPECT_TRUE(emu_nothing_allocated_since_armed());
    emu_memory_budget(full_budget);
    EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << said;
    EXPECT_NE(said.find("of device memory"), std::string::npos) << said;
    EXPECT_EQ(sim->SMesh.GetSuperMeshCellsize_FM(), h_fm);
    EXPECT_TRUE(sim->cudaEnabled);
    EXPECT_EQ(code_of("computefields"), 0);
}

// A mesh added with the GPU on whose device arrays cannot be had: refused with its figures before
// anything is allocated; failing in an allocation after the estimate, it is taken out again. The
// set-up stays as it was, on the GPU, and nothing is reloaded (the unsaved magnetisation stays).
TEST_F(DeviceMemoryResize, AMeshTheDeviceCannotHoldIsNotAddedAndNothingChanges)
{
    emu_memory_budget(device_bytes_in_use() + (1u << 20));
    emu_fail_allocation(1);
    const std::string said = answer("addmesh big2 0 0 100nm 320nm 320nm 120nm");
    EXPECT_TRUE(emu_nothing_allocated_since_armed());
    emu_memory_budget(full_budget);
    EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << said;
    EXPECT_NE(said.find("mesh big2"), std::string::npos) << said;
    EXPECT_NE(said.find("of device memory"), std::string::npos) << said;
    EXPECT_NE(said.find("MB free"), std::string::npos) << said;
    expect_as_before("refused by the estimate");

    int failed = 0;
    for (int k = 1; k <= 24; k++) {
        const std::string when = "allocation " + std::to_string(k);
        emu_fail_allocation(k);
        const std::string answered = answer("addmesh big2 0 0 100nm 160nm 160nm 120nm");
        emu_fail_allocation(0);
        EXPECT_FALSE(gpu_fault()) << when;
        if (answered.rfind("ERROR : ", 0) != 0) {
            // past the mesh's allocations (or answered by a host path): it was added
            ASSERT_EQ(code_of("delmesh big2"), 0) << when;
            continue;
        }
        failed++;
        EXPECT_TRUE(answered.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0) == 0 ||
                    answered.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFMEMORY), 0) == 0)
            << when << ": " << answered;
        EXPECT_FALSE(sim->SMesh.contains("big2")) << when;
        expect_as_before(when);
    }
    EXPECT_GT(failed, 0);
}

// A state that cannot be put back is replaced by the last file, and the message says so: which
// file, and that the changes since are lost.
TEST_F(DeviceMemoryResize, ARecoveryByReloadSaysWhichFileAndWhatWasLost)
{
    sim->RecoverFromCriticalError();
    const std::string said = out.str();
    EXPECT_NE(said.find("Recovered from critical error."), std::string::npos) << said;
    EXPECT_NE(said.find("reloaded from " + (dir / "before").string()), std::string::npos) << said;
    EXPECT_NE(said.find("is lost"), std::string::npos) << said;
    // the file's magnetisation, on the CPU as the recovery loads it
    ASSERT_EQ(mesh("permalloy").M.linear_size(), M_before.linear_size());
    EXPECT_EQ(mesh("permalloy").M[0], pattern_of(mesh("permalloy"), 0.3)[0]);
}

// A kernel fault met in a cell-size or rectangle change (the k-th launch of the line faulting,
// for every k): the answer names the fault, not a shortage of memory; the mesh keeps its size and
// its magnetisation on the CPU (the faulted device cannot take the set-up back), nothing is
// reloaded, and the GPU can be had again. A fault in the display after the change is named as
// the line's, the change made and on the CPU.
TEST_F(DeviceMemoryResize, AKernelFaultInACellSizeOrRectangleChangeIsNamed)
{
#if !defined(TAVIK_GPU_CUDA)
    for (const ResizeLine& c : resize_lines) {
        const unsigned long long start = cuda_host::launch_count();
        ASSERT_EQ(code_of(c.line), 0) << c.line;
        const unsigned long long launches = cuda_host::launch_count() - start;
        ASSERT_EQ(code_of(c.undo), 0) << c.line;
        mesh("permalloy").M = M_before;
        mesh("permalloy").copy_magnetisation_to_twin();
        EXPECT_GT(launches, 0u) << c.line;
        int named = 0;
        for (unsigned long long k = 1; k <= launches; k++) {
            const std::string when = std::string(c.line) + ", launch " + std::to_string(k) + " of " + std::to_string(launches);
            cuda_host::fail_launch(k, cudaErrorLaunchFailure);
            const std::string said = answer(c.line);
            cuda_host::fail_launch(0);
            if (said.rfind("ERROR : ", 0) != 0) {
                // a launch the change answered another way (a host path): it took place
                ASSERT_FALSE(gpu_fault()) << when;
                ASSERT_EQ(code_of(c.undo), 0) << when;
            }
            else {
                EXPECT_EQ(said.find(ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY)), std::string::npos) << when << ": " << said;
                EXPECT_NE(said.find("GPU fault in"), std::string::npos) << when << ": " << said;
                EXPECT_EQ(out.str().find("critical"), std::string::npos) << when << ": " << out.str();
                expect_all_on_cpu(when);
                if (said.find("keeps its size") == std::string::npos) {
                    // met after the change took place
                    EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_GPU_CRIT), 0), 0u) << when << ": " << said;
                    EXPECT_NE(mesh("permalloy").n, SZ3(32, 32, 1)) << when;
                    ASSERT_EQ(code_of(c.undo), 0) << when;
                    ASSERT_EQ(script("*cuda 1"), Strings({"1"})) << when;
                    mesh("permalloy").M = M_before;
                    mesh("permalloy").copy_magnetisation_to_twin();
                    continue;
                }
                named++;
                EXPECT_EQ(mesh("permalloy").n, SZ3(32, 32, 1)) << when;
                ASSERT_EQ(mesh("permalloy").M.linear_size(), M_before.linear_size()) << when;
                std::size_t differ = 0;
                for (std::size_t i = 0; i < M_before.linear_size(); i++) differ += mesh("permalloy").M[i] != M_before[i];
                EXPECT_EQ(differ, 0u) << when;
            }
            // (the switch leaves the faulted device first)
            ASSERT_EQ(script("*cuda 1"), Strings({"1"})) << when;
            mesh("permalloy").M = M_before;
            mesh("permalloy").copy_magnetisation_to_twin();
        }
        EXPECT_GT(named, 0) << c.line;
    }
#endif
}
