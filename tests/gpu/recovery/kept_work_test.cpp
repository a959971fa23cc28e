// The unsaved work outlives a device that cannot go on: a fault recorded before a line (a display
// refresh can record one) and a refused change whose put-back finds no device memory either
// leave the GPU with the magnetisation it last handed back; nothing is reloaded.

#include <filesystem>
#include <string>

#include "gpu/supermesh/device_fault_kernels.h"
#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace kept_work_test {

class KeptWork : public KeptWorkOnGpu {
protected:
    // 16 x 16 x 1 cells of 5 nm with a different magnetisation in every cell, then on the GPU
    void SetUp() override
    {
        GpuSimulation::SetUp();
        if (IsSkipped()) return;
        if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's faults and memory budget";
        std::size_t free_bytes = 0;
        ASSERT_EQ(cudaMemGetInfo(&free_bytes, &full_budget), cudaSuccess);
        start_on_gpu("0 0 0 80nm 80nm 5nm");
    }
    void TearDown() override
    {
        emu_memory_budget(full_budget);
        KeptWorkOnGpu::TearDown();
    }

    // the simulation on the CPU, holding M (nothing reloaded, nothing lost)
    void expect_on_cpu_with(const VEC_VC<DBL3>& M, const std::string& when)
    {
        const std::string shown = out.str();
        EXPECT_EQ(shown.find("critical"), std::string::npos) << when << ": " << shown;
        EXPECT_EQ(shown.find("default simulation"), std::string::npos) << when << ": " << shown;
        expect_all_on_cpu(when);
        const VEC_VC<DBL3>& now = mesh("permalloy").M;
        ASSERT_EQ(now.linear_size(), M.linear_size()) << when;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < M.linear_size(); i++) differ += now[i] != M[i];
        EXPECT_EQ(differ, 0u) << when;
    }

    // A refused change kept the work: on the device, or on the CPU with the switch-off said, where
    // the CPU steps on with the kept set-up and the GPU then takes it again.
    void expect_kept_on_gpu_or_cpu(const std::string& said, const std::string& when)
    {
        if (sim->cudaEnabled) {
            expect_device_kept(when);
            return;
        }
        EXPECT_NE(said.find("the GPU was switched off: the simulation is on the CPU"), std::string::npos) << said;
        expect_on_cpu_with(M_before, when);
        run(false, 2);
        mesh("permalloy").M = M_before;
        back_on_gpu();
    }

    // the GPU on again, with the magnetisation now held, which the test then compares against
    void back_on_gpu()
    {
        emu_memory_budget(full_budget);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        M_before = device_magnetisation();
    }

    // the device's memory before a test lowers its budget
    std::size_t full_budget = 0;
};

} // namespace kept_work_test

using namespace kept_work_test;

// A fault recorded between two lines: the next line leaves the GPU before its handler could work
// on the faulted device (where a change fails as out of memory and the last saved file is
// reloaded), and fails naming the fault, having changed nothing; the unsaved magnetisation is
// kept, and the line given again runs on the CPU. A save is refused by its own check, writing
// nothing; cuda 0 leaves the device as always.
TEST_F(KeptWork, AFaultRecordedBeforeALineLeavesTheGpuBeforeTheLineRuns)
{
#if !defined(TAVIK_GPU_CUDA)
    const VEC_VC<DBL3> saved = pattern_of(mesh("permalloy"), 0.3);
    const std::filesystem::path file = dir / "after_fault.tvm";
    struct Case {
        std::string line;
        int code;
    };
    const Case cases[] = {
        {"addmodule permalloy aniuni", ERRCODE_GPU_CRIT},
        {"loadsim before", ERRCODE_GPU_CRIT},
        {"setode LLG RKDP54", ERRCODE_GPU_CRIT},
        {"savesim " + file.string(), ERRCODE_FILE_SAVE},
        {"cuda 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int equation = 0, method = 0;
        sim->SMesh.GetODEAndEvaluation(equation, method);
        ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
        const std::string said = answer(c.line);
        if (c.code) {
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(c.code), 0), 0u) << said;
            EXPECT_NE(said.find("GPU fault in trapping_kernel"), std::string::npos) << said;
        }
        else EXPECT_EQ(said, "0");
        EXPECT_NE(out.str().find("The GPU was switched off after a GPU fault in trapping_kernel"), std::string::npos) << out.str();
        EXPECT_FALSE(gpu_fault());
        expect_on_cpu_with(M_before, c.line);
        EXPECT_FALSE(mesh("permalloy").IsModuleSet(MOD_ANIUNI));
        int equation_now = 0, method_now = 0;
        sim->SMesh.GetODEAndEvaluation(equation_now, method_now);
        EXPECT_EQ(method_now, method);
        EXPECT_FALSE(std::filesystem::exists(file));
        back_on_gpu();
    }
    // given again, a line runs as it would have: the file loads, on the CPU where it was saved
    ASSERT_EQ(launch_trapping_kernel(), cudaErrorLaunchFailure);
    EXPECT_EQ(code_of("loadsim before"), ERRCODE_GPU_CRIT);
    EXPECT_EQ(code_of("loadsim before"), 0);
    EXPECT_EQ(out.str().find("critical"), std::string::npos) << out.str();
    const VEC_VC<DBL3>& M = mesh("permalloy").M;
    ASSERT_EQ(M.linear_size(), saved.linear_size());
    for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_LT((M[i] - saved[i]).norm(), 1e-6 * Ms_permalloy) << i;
#endif
}

// A refused change whose put-back finds no device memory either (the budget below what is in
// use, as when another process took what the change freed): the GPU is left, the set-up goes back
// on the CPU with the unsaved magnetisation, and the GPU is tried again with it. Just below the
// bytes in use the device may take the set-up back once everything was freed; at half of them it
// cannot, and the simulation stays on the CPU, which the refusal says.
TEST_F(KeptWork, AChangeRefusedWhenNoPutBackCanBeHadOnTheDeviceKeepsTheWork)
{
#if !defined(TAVIK_GPU_CUDA)
    struct Case {
        const char* line;
        const char* undo;
    };
    for (const Case c : {Case{"setodeeval RKDP54", "setodeeval RKF45"}, Case{"addmodule permalloy aniuni", "delmodule permalloy aniuni"}})
        for (const bool half : {false, true}) {
            const std::string when = std::string(c.line) + (half ? ", half the bytes in use" : ", just below the bytes in use");
            SCOPED_TRACE(when);
            int equation = 0, method = 0;
            sim->SMesh.GetODEAndEvaluation(equation, method);
            const std::size_t in_use = device_bytes_in_use();
            emu_memory_budget(half ? in_use / 2 : in_use - 1);
            const std::string said = answer(c.line);
            emu_memory_budget(full_budget);
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << said;
            int equation_now = 0, method_now = 0;
            sim->SMesh.GetODEAndEvaluation(equation_now, method_now);
            EXPECT_EQ(equation_now, equation);
            EXPECT_EQ(method_now, method);
            EXPECT_FALSE(mesh("permalloy").IsModuleSet(MOD_ANIUNI));
            if (half) {
                EXPECT_FALSE(sim->cudaEnabled);
            }
            expect_kept_on_gpu_or_cpu(said, when);
            // with memory enough the change is had
            ASSERT_EQ(code_of(c.line), 0);
            ASSERT_EQ(code_of(c.undo), 0);
        }
#endif
}

// A change the device has too little memory for, with transport on: refused as the device's
// shortage (its code and its figures), not the host's, the set-up as it was on the device.
TEST_F(KeptWork, ADeviceShortageIsRefusedAsTheDevicesOwn)
{
#if !defined(TAVIK_GPU_CUDA)
    ASSERT_EQ(code_of("addmodule permalloy transport"), 0);
    M_before = device_magnetisation();
    for (const char* line : {"ecellsize 1nm", "addmodule supermesh Oersted"}) {
        SCOPED_TRACE(line);
        const DBL3 h_e = mesh("permalloy").h_e;
        emu_memory_budget(device_bytes_in_use() + 1000);
        const std::string said = answer(line);
        emu_memory_budget(full_budget);
        EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << said;
        EXPECT_EQ(mesh("permalloy").h_e, h_e);
        EXPECT_FALSE(sim->SMesh.HasSuperMeshModule(MOD_OERSTED));
        expect_device_kept(line);
    }
#endif
}

// The super-mesh demagnetising field on two meshes of the GPU, with half the device memory the
// set-up with it takes once initialised: adding it, or loading a file saved with it, is refused
// (the initialisation's arrays are part of the change), with the set-up as it was and on the
// device; with memory enough both work, and the fields compute.
TEST_F(KeptWork, TheSuperMeshDemagIsRefusedWhenTheDeviceCannotHoldItsInitialisation)
{
#if !defined(TAVIK_GPU_CUDA)
    ASSERT_EQ(code_of("meshrect permalloy 0 0 0 80nm 80nm 10nm"), 0);
    ASSERT_EQ(code_of("addmesh n 100nm 0 0 180nm 80nm 10nm"), 0);
    ASSERT_EQ(code_of("delmodule n demag"), 0);
    mesh("permalloy").M = pattern_of(mesh("permalloy"), 1.1);
    mesh("permalloy").copy_magnetisation_to_twin();
    M_before = device_magnetisation();
    const std::size_t without = device_bytes_in_use();
    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    ASSERT_EQ(code_of("computefields"), 0) << answer("computefields");
    const std::size_t with = device_bytes_in_use();
    ASSERT_GT(with, without);
    const std::string file = (dir / "with_sdemag.tvm").string();
    ASSERT_EQ(code_of("savesim " + file), 0);
    ASSERT_EQ(code_of("delmodule supermesh sdemag"), 0);
    ASSERT_EQ(code_of("addmodule permalloy demag"), 0);
    ASSERT_EQ(code_of("delmodule permalloy demag"), 0);
    M_before = device_magnetisation();
    for (const std::string& line : {std::string("addmodule supermesh sdemag"), "loadsim " + file}) {
        SCOPED_TRACE(line);
        emu_memory_budget(device_bytes_in_use() + (with - without) / 2);
        const std::string said = answer(line);
        emu_memory_budget(full_budget);
        EXPECT_EQ(said.rfind("ERROR : ", 0), 0u) << said;
        EXPECT_NE(said.find(ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY)), std::string::npos) << said;
        EXPECT_FALSE(sim->SMesh.HasSuperMeshModule(MOD_SDEMAG));
        EXPECT_EQ(sim->SMesh.size(), 2);
        expect_device_kept(line);
        // with memory enough
        EXPECT_EQ(code_of(line), 0);
        EXPECT_TRUE(sim->SMesh.HasSuperMeshModule(MOD_SDEMAG));
        EXPECT_TRUE(sim->cudaEnabled);
        EXPECT_EQ(code_of("computefields"), 0);
        ASSERT_EQ(code_of("delmodule supermesh sdemag"), 0);
        mesh("permalloy").M = M_before;
        mesh("permalloy").copy_magnetisation_to_twin();
    }
#endif
}

// A load the device cannot take (its memory below what the set-up on it uses, as when another
// process took what the load freed), of a file saved on the GPU: nothing is reloaded, and the
// unsaved work stays. The file is refused with the simulation as it was: on the GPU when the
// device takes it back, else on the CPU, which the answer says; or, where the device can hold the
// file, the file is loaded. With memory enough the same files load.
TEST_F(KeptWork, ALoadTheDeviceCannotTakeKeepsTheUnsavedWork)
{
#if !defined(TAVIK_GPU_CUDA)
    // the default mesh (two layers of cells, the demagnetising field) on the GPU
    const std::string one = (dir / "one_on_gpu.tvm").string();
    ASSERT_EQ(code_of("meshrect permalloy 0 0 0 80nm 80nm 10nm"), 0);
    ASSERT_EQ(code_of("addmodule permalloy demag"), 0);
    ASSERT_EQ(code_of("savesim " + one), 0);
    const VEC_VC<DBL3> M_one = device_magnetisation();
    // two meshes with the super-mesh demagnetising field
    const std::string two = (dir / "two_with_sdemag.tvm").string();
    ASSERT_EQ(code_of("addmesh n 100nm 0 0 180nm 80nm 10nm"), 0);
    ASSERT_EQ(code_of("delmodule n demag"), 0);
    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    ASSERT_EQ(code_of("savesim " + two), 0);

    struct Case {
        const std::string& file;
        int meshes;
    };
    for (const Case c : {Case{one, 1}, Case{two, 2}})
        for (const bool half : {true, false}) {
            const std::string when = c.file + (half ? ", half the bytes in use" : ", 1 kB below the bytes in use");
            SCOPED_TRACE(when);
            // the state before: the one-mesh file on the GPU, then an unsaved change
            ASSERT_EQ(code_of("loadsim " + one), 0);
            ASSERT_TRUE(sim->cudaEnabled);
            ASSERT_EQ(code_of("setangle 10 80"), 0);
            M_before = device_magnetisation();
            const std::size_t in_use = device_bytes_in_use();
            emu_memory_budget(half ? in_use / 2 : in_use - 1024);
            const std::string said = answer("loadsim " + c.file);
            emu_memory_budget(full_budget);
            EXPECT_EQ(out.str().find("critical"), std::string::npos) << out.str();
            // at half the bytes the device can hold neither the file nor the state before
            if (half) {
                EXPECT_FALSE(said.empty());
                EXPECT_FALSE(sim->cudaEnabled);
            }
            if (said.empty()) {
                // loaded, on the GPU
                EXPECT_TRUE(sim->cudaEnabled);
                EXPECT_EQ(sim->SMesh.size(), c.meshes);
                EXPECT_EQ(sim->currentSimulationFile, c.file);
                const VEC_VC<DBL3> M = device_magnetisation();
                ASSERT_EQ(M.linear_size(), M_one.linear_size());
                for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_LT((M[i] - M_one[i]).norm(), 1e-6 * Ms_permalloy) << i;
                EXPECT_EQ(code_of("computefields"), 0);
                continue;
            }
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << said;
            EXPECT_NE(said.find("as it was before the load"), std::string::npos) << said;
            EXPECT_EQ(sim->SMesh.size(), 1);
            EXPECT_EQ(sim->currentSimulationFile, one);
            expect_kept_on_gpu_or_cpu(said, when);
            // with memory enough the file loads, on the GPU
            ASSERT_EQ(code_of("loadsim " + c.file), 0);
            EXPECT_TRUE(sim->cudaEnabled);
            EXPECT_EQ(sim->SMesh.size(), c.meshes);
            EXPECT_EQ(code_of("computefields"), 0);
        }
#endif
}

// A fault met by a load (a kernel trapping at its start, at each launch of the load or at launches
// spread over it), under the device's full memory, the bytes in use + 1 kB (the file is refused,
// and the state before goes back onto the device) and half of them (neither fits), with unsaved
// work or just after a save: nothing is reloaded and nothing is read back from the faulted
// device, which is reset; no fault stays recorded, so that the GPU goes on with what the
// simulation holds. The file is refused with the work as it was, on the GPU or on the CPU (which
// the answer says), or it is loaded and answered so: on the GPU, or on the CPU with a warning
// naming the fault.
TEST_F(KeptWork, AFaultMetByALoadLeavesTheWorkOrTheFile)
{
#if !defined(TAVIK_GPU_CUDA)
    const std::string one = (dir / "one_on_gpu.tvm").string();
    ASSERT_EQ(code_of("meshrect permalloy 0 0 0 80nm 80nm 10nm"), 0);
    ASSERT_EQ(code_of("addmodule permalloy demag"), 0);
    ASSERT_EQ(code_of("savesim " + one), 0);
    const VEC_VC<DBL3> M_file = device_magnetisation();
    const std::string two = (dir / "two_with_sdemag.tvm").string();
    ASSERT_EQ(code_of("addmesh n 100nm 0 0 180nm 80nm 10nm"), 0);
    ASSERT_EQ(code_of("delmodule n demag"), 0);
    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    ASSERT_EQ(code_of("savesim " + two), 0);
    const std::string kept = (dir / "kept.tvm").string();

    enum Budget { FULL, IN_USE_AND_1KB, HALF };
    struct Case {
        const std::string& file;
        int meshes;
        Budget budget;
        // every launch, or every step-th and the last three
        unsigned long long step;
    };
    const Case cases[] = {
        {one, 1, FULL, 3},  {one, 1, IN_USE_AND_1KB, 3}, {one, 1, HALF, 1},
        {two, 2, FULL, 12}, {two, 2, IN_USE_AND_1KB, 2}, {two, 2, HALF, 1},
    };
    // the state before: the one-mesh file on the GPU, then a change, saved or not; the load's
    // answer under the case's budget, with the k-th of its launches faulting (none for 0), and
    // the number of its launches
    auto load = [&](const Case& c, bool saved, unsigned long long k, unsigned long long& made) {
        EXPECT_EQ(code_of("loadsim " + one), 0);
        EXPECT_TRUE(sim->cudaEnabled);
        EXPECT_EQ(code_of("setangle 10 80"), 0);
        if (saved) {
            EXPECT_EQ(code_of("savesim " + kept), 0);
        }
        M_before = device_magnetisation();
        const std::size_t in_use = device_bytes_in_use();
        if (c.budget == IN_USE_AND_1KB) emu_memory_budget(in_use + 1024);
        if (c.budget == HALF) emu_memory_budget(in_use / 2);
        const unsigned long long start = cuda_host::launch_count();
        cuda_host::fail_launch(k, cudaErrorLaunchFailure);
        const std::string said = answer("loadsim " + c.file);
        cuda_host::fail_launch(0);
        made = cuda_host::launch_count() - start;
        emu_memory_budget(full_budget);
        return said;
    };
    for (const Case& c : cases)
        for (const bool saved : {false, true}) {
            const std::string how = c.file + (saved ? ", saved before" : ", unsaved") +
                                    (c.budget == FULL ? ", full budget" : c.budget == HALF ? ", half the bytes in use" : ", in use + 1 kB");
            unsigned long long made = 0, faulted = 0;
            (void)load(c, saved, 0, made);
            if (!sim->cudaEnabled) {
                ASSERT_EQ(script("*cuda 1"), Strings({"1"})) << how;
            }
            for (unsigned long long k = 1; k <= made; k += k + 3 > made ? 1 : c.step) {
                const std::string when = how + ", launch " + std::to_string(k) + " of " + std::to_string(made);
                SCOPED_TRACE(when);
                const std::string said = load(c, saved, k, faulted);
                EXPECT_EQ(out.str().find("critical"), std::string::npos) << out.str();
                EXPECT_FALSE(gpu_fault());
                EXPECT_NE(said.find("fault in "), std::string::npos) << said;
                if (said.rfind("WARNING : ", 0) == 0) {
                    // loaded, on the CPU
                    EXPECT_EQ(sim->SMesh.size(), c.meshes);
                    EXPECT_EQ(sim->currentSimulationFile, c.file);
                    EXPECT_NE(said.find("the simulation was loaded"), std::string::npos) << said;
                    EXPECT_NE(said.find("the simulation is on the CPU"), std::string::npos) << said;
                    expect_all_on_cpu(when);
                    const VEC_VC<DBL3>& M = mesh("permalloy").M;
                    ASSERT_EQ(M.linear_size(), M_file.linear_size());
                    std::size_t differ = 0;
                    for (std::size_t i = 0; i < M.linear_size(); i++) differ += (M[i] - M_file[i]).norm() > 1e-6 * Ms_permalloy;
                    EXPECT_EQ(differ, 0u);
                }
                else {
                    // refused, the work as it was
                    EXPECT_EQ(said.rfind("ERROR : ", 0), 0u) << said;
                    EXPECT_NE(said.find("as it was before the load"), std::string::npos) << said;
                    EXPECT_EQ(sim->SMesh.size(), 1);
                    EXPECT_EQ(sim->currentSimulationFile, saved ? kept : one);
                    if (sim->cudaEnabled) expect_device_kept(when);
                    else {
                        EXPECT_NE(said.find("the simulation is on the CPU"), std::string::npos) << said;
                        expect_on_cpu_with(M_before, when);
                    }
                }
                // the next lines run: on the CPU where the GPU was left, and on the GPU again
                if (!sim->cudaEnabled) {
                    EXPECT_EQ(code_of("computefields"), 0);
                    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
                }
                EXPECT_EQ(code_of("computefields"), 0);
            }
        }
#endif
}

// A fault met as a save puts the simulation back on the GPU, at each launch of the put-back: the
// file is written, and the save is answered as saved, with the GPU switched off (a warning that
// names the fault); no fault stays recorded, and the file loads.
TEST_F(KeptWork, AFaultMetAsASaveGoesBackOnTheGpuIsAnsweredAsSaved)
{
#if !defined(TAVIK_GPU_CUDA)
    ASSERT_EQ(code_of("addmesh n 100nm 0 0 180nm 80nm 5nm"), 0);
    ASSERT_EQ(code_of("delmodule n demag"), 0);
    ASSERT_EQ(code_of("addmodule supermesh sdemag"), 0);
    M_before = device_magnetisation();
    const std::filesystem::path file = dir / "saved.tvm";
    unsigned long long made = 0;
    for (unsigned long long k = 0; k <= made; k++) {
        const std::string when = "launch " + std::to_string(k) + " of " + std::to_string(made);
        SCOPED_TRACE(when);
        std::filesystem::remove(file);
        const unsigned long long start = cuda_host::launch_count();
        cuda_host::fail_launch(k, cudaErrorLaunchFailure);
        const std::string said = answer("savesim " + file.string());
        cuda_host::fail_launch(0);
        if (!k) made = cuda_host::launch_count() - start;
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_FALSE(gpu_fault());
        if (!k) {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(said.rfind("WARNING : ", 0), 0u) << said;
        EXPECT_NE(said.find("the simulation was saved"), std::string::npos) << said;
        EXPECT_NE(said.find("fault in "), std::string::npos) << said;
        expect_on_cpu_with(M_before, when);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    }
    ASSERT_EQ(code_of("loadsim " + file.string()), 0);
    expect_device_kept("loaded");
#endif
}
