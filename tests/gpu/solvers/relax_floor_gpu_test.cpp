// A relaxation on the GPU whose torque target lies below what single precision reaches: the
// program says so once, and the stage ends when |mxh| stops falling, instead of running on; a
// target within reach ends the stage on its own condition, with no notice.

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace relax_floor_gpu_test {

// occurrences of a text in another
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

class GpuRelaxFloor : public GpuSimulation {
protected:
    // One damped 5 nm cell in a field of 1e6 A/m off every axis (polar angles 50 and 30 degrees),
    // tilted by 0.3 rad from z, on the GPU: |mxh| falls at about gamma H / 2 per second, from
    // about 0.4 to the rounding of single precision in m x H (1e6 / Ms times 1.2e-7, about
    // 1.5e-7) in some 70 RK4 steps of 2 ps. (A field along an axis has no such floor: the
    // components across it shrink without bound in floating point.)
    void macrospin()
    {
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(5 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5 * nm)));
        without_demag("permalloy");
        for (const char* line : {"setparam permalloy damping 1", "setfield 1e6 50 30", "setode LLG RK4", "setdt 2e-12"})
            ASSERT_EQ(code_of(line), 0) << line;
        mesh("permalloy").M[0] = DBL3(std::sin(0.3), 0.0, std::cos(0.3)) * Ms_permalloy;
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    }

    // the schedule run to its end (a guard against a hang, not a timing assumption)
    void run_to_end()
    {
        out.str("");
        ASSERT_EQ(code_of("run"), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sim->IsSimulationRunning() || sim->is_thread_running(THREADSLOT_STOPATEND)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the relaxation did not end";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(GpuRelaxFloor, ATargetBelowTheFloorEndsWhenMxhNoLongerFalls)
{
    macrospin();
    if (HasFatalFailure()) return;
    ASSERT_EQ(code_of("setstage Relax"), 0);
    ASSERT_EQ(code_of("editstagestop 0 mxh 1e-12"), 0);
    run_to_end();
    if (HasFatalFailure()) return;
    const std::string said = out.str();
    EXPECT_EQ(count_of(said, "lies below what the GPU can reach in single precision"), 1) << said;
    EXPECT_EQ(count_of(said, "mxh no longer falls ("), 1) << said;
    // it relaxed to the floor, and stopped a bounded number of iterations after (as many again
    // as the fall took)
    EXPECT_LT(sim->SMesh.Get_mxh(), 1e-5);
    EXPECT_GT(sim->SMesh.Get_mxh(), 1e-12);
    EXPECT_LT(sim->SMesh.GetIteration(), 500);
}

TEST_F(GpuRelaxFloor, ATargetWithinReachEndsOnItsConditionWithoutNotice)
{
    macrospin();
    if (HasFatalFailure()) return;
    ASSERT_EQ(code_of("setstage Relax"), 0);
    ASSERT_EQ(code_of("editstagestop 0 mxh 1e-5"), 0);
    run_to_end();
    if (HasFatalFailure()) return;
    const std::string said = out.str();
    EXPECT_EQ(count_of(said, "lies below what the GPU"), 0) << said;
    EXPECT_EQ(count_of(said, "no longer falls"), 0) << said;
    EXPECT_LE(sim->SMesh.Get_mxh(), 1e-5);
}


// A transport solve on the GPU asked for a tolerance below its float floor: the run says so once
// at its start; a tolerance within reach says nothing.
TEST_F(GpuRelaxFloor, ATransportToleranceBelowTheFloorIsToldAtTheRunStart)
{
    for (const char* line : {"addmodule permalloy transport", "setdefaultelectrodes", "setpotential 1e-3", "setode LLG RK4",
                             "setdt 1e-13", "editstagestop 0 iter 2"})
        ASSERT_EQ(code_of(line), 0) << line;
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const std::string notice = "lies below what the GPU's single-precision iterations reach";
    ASSERT_EQ(code_of("tsolverconfig 1e-12 2000"), 0);
    run_to_end();
    if (HasFatalFailure()) return;
    EXPECT_EQ(count_of(out.str(), notice), 1) << out.str();

    ASSERT_EQ(code_of("reset"), 0);
    ASSERT_EQ(code_of("tsolverconfig 1e-6 2000"), 0);
    run_to_end();
    if (HasFatalFailure()) return;
    EXPECT_EQ(count_of(out.str(), notice), 0) << out.str();
}

} // namespace relax_floor_gpu_test
