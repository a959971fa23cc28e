// A configuration change with the GPU on whose device arrays cannot all be had (the k-th device
// allocation of the change failing, for every k the change makes): the change is refused as out of
// GPU memory, the set-up is as it was and on the device, the unsaved magnetisation is kept and the
// last saved file is not reloaded.

#include <string>

#include "gpu/supermesh/gpu_simulation_support.h"

#if !defined(TAVIK_GPU_CUDA)
#include "platform/cuda_host/emulator.h"
#endif

using namespace gpu_simulation_test;

namespace config_change_memory_test {

class ConfigChangeMemory : public KeptWorkOnGpu {
protected:
    // 16 x 16 x 1 cells of 5 nm with a different magnetisation in every cell, then on the GPU
    void SetUp() override
    {
        GpuSimulation::SetUp();
        if (IsSkipped()) return;
        if (!gpu_emulated) GTEST_SKIP() << "needs the emulator's failing allocations";
        start_on_gpu("0 0 0 80nm 80nm 5nm");
    }

    struct SetUpState {
        int equation = -1, method = -1;
        bool sdemag = false, demag = false, heat = false, transport = false;
        DBL3 h_fm;
        bool operator==(const SetUpState&) const = default;
    };
    SetUpState state()
    {
        SetUpState s;
        sim->SMesh.GetODEAndEvaluation(s.equation, s.method);
        s.sdemag = sim->SMesh.HasSuperMeshModule(MOD_SDEMAG);
        s.demag = mesh("permalloy").IsModuleSet(MOD_DEMAG);
        s.heat = mesh("permalloy").IsModuleSet(MOD_HEAT);
        s.transport = mesh("permalloy").IsModuleSet(MOD_TRANSPORT);
        s.h_fm = sim->SMesh.GetSuperMeshCellsize_FM();
        return s;
    }

    void expect_as_before(const SetUpState& before, const std::string& when)
    {
        EXPECT_TRUE(state() == before) << when;
        EXPECT_NE(sim->SMesh.odeSolver.odeCUDA, nullptr) << when;
        expect_device_kept(when);
        // the set-up as it was still steps on the device
        run(true, 2);
        mesh("permalloy").M = M_before;
        mesh("permalloy").copy_magnetisation_to_twin();
    }
};

} // namespace config_change_memory_test

using namespace config_change_memory_test;

// The allocations of each change are counted as it takes place (and is undone); then each of
// them fails in turn.
TEST_F(ConfigChangeMemory, EachFailedAllocationOfAChangeRefusesItWithNoReload)
{
#if !defined(TAVIK_GPU_CUDA)
    struct Case {
        const char* line;
        const char* undo;
        // the set-up the change is made in, and its end (empty: none)
        const char* given = "";
        const char* after = "";
    } cases[] = {
        {"setode LLG RKDP54", "setode LLG RKF45"},
        {"setode sLLG RK4", "setode LLG RKF45"},
        {"addmodule supermesh sdemag", "delmodule supermesh sdemag"},
        {"fmscellsize 2.5nm", "fmscellsize 5nm", "addmodule supermesh sdemag", "delmodule supermesh sdemag"},
        {"addmodule permalloy demag", "delmodule permalloy demag"},
        {"addmodule permalloy heat", "delmodule permalloy heat"},
        {"addmodule permalloy transport", "delmodule permalloy transport"},
    };
    for (const Case& c : cases) {
        if (*c.given) {
            ASSERT_EQ(code_of(c.given), 0) << c.given;
        }
        const SetUpState before = state();
        const unsigned long long start = cuda_host::allocation_count();
        ASSERT_EQ(code_of(c.line), 0) << c.line;
        const unsigned long long made = cuda_host::allocation_count() - start;
        EXPECT_FALSE(state() == before) << c.line;
        ASSERT_EQ(code_of(c.undo), 0) << c.line;
        for (unsigned long long k = 1; k <= made; k++) {
            const std::string when = std::string(c.line) + ", allocation " + std::to_string(k) + " of " + std::to_string(made);
            emu_fail_allocation(static_cast<int>(k));
            const std::string said = answer(c.line);
            emu_fail_allocation(0);
            EXPECT_FALSE(gpu_fault()) << when;
            if (said.rfind("ERROR : ", 0) != 0) {
                // a failure a host path answered: the change took place, undone for the next k
                EXPECT_FALSE(state() == before) << when;
                ASSERT_EQ(code_of(c.undo), 0) << when;
                continue;
            }
            EXPECT_EQ(said.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFGPUMEMORY), 0), 0u) << when << ": " << said;
            expect_as_before(before, when);
        }
        if (*c.after) {
            ASSERT_EQ(code_of(c.after), 0) << c.after;
        }
    }
#endif
}
