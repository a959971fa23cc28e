// How a run says how it goes on a display without a data-box panel: one plain line of the data
// box every 10 s of wall time, none for a shorter run; and the warning of a stage that does not
// reach its torque stop. The tick is fixed by the test, so nothing depends on machine speed.

#include "platform/Tick.h"
#include "simulation/run/run_test_support.h"

using namespace runtest;

namespace {

class ProgressLineTest : public RunTest {
protected:
    // the console text, read under the display's mutex while the run may print
    std::string console_text()
    {
        std::lock_guard<std::mutex> lock(sim->TD->displayMutex);
        return out.str();
    }
    int lines_with(const std::string& text)
    {
        const std::string s = console_text();
        int n = 0;
        for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) n++;
        return n;
    }
};

} // namespace

TEST_F(ProgressLineTest, OneDataBoxLineEveryTenSecondsOfWallTime)
{
    one_stage(STAGE_RELAX, STAGESTOP_NONE, 0.0);
    platform::fix_tick_ms(1000);
    sim->RunSimulation();
    ASSERT_TRUE(wait_iterations(5));
    // 9.999 s after the start: nothing yet
    platform::fix_tick_ms(10999);
    ASSERT_TRUE(wait_iterations(5));
    EXPECT_EQ(lines_with("Iterations : "), 0);

    platform::fix_tick_ms(11000);
    ASSERT_TRUE(wait_iterations(5));
    EXPECT_EQ(lines_with("Iterations : "), 1);
    platform::fix_tick_ms(20999);
    ASSERT_TRUE(wait_iterations(5));
    EXPECT_EQ(lines_with("Iterations : "), 1);
    platform::fix_tick_ms(21000);
    ASSERT_TRUE(wait_iterations(5));
    sim->StopSimulation();
    platform::release_tick_ms();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(lines_with("Iterations : "), 2);

    // the line holds every data-box entry with its value, as plain text on one line
    const std::string text = console_text();
    const size_t start = text.find("Iterations : ");
    const size_t begin = text.rfind('\n', start) + 1, end = text.find('\n', start);
    const std::string line = text.substr(begin, end - begin);
    for (const DatumConfig& datum : sim->dataBoxList) {
        const std::string& label = sim->outputQuantityTable.get_by_major_id(datum.datumId).label;
        EXPECT_NE(line.find(label), std::string::npos) << label << " in " << line;
    }
    EXPECT_EQ(line.find("<b>"), std::string::npos) << line;
}

TEST_F(ProgressLineTest, RunShorterThanTenSecondsPrintsNoLine)
{
    one_stage(STAGE_RELAX, STAGESTOP_ITERATIONS, 20);
    platform::fix_tick_ms(5000);
    sim->RunSimulation();
    ASSERT_TRUE(wait_idle());
    platform::release_tick_ms();
    EXPECT_EQ(sim->SMesh.GetIteration(), 20);
    EXPECT_EQ(lines_with("Iterations : "), 0);
    EXPECT_EQ(lines_with("Simulation stopped. "), 1);
}

// A torque stop not met after 10^6 iterations of the step: one warning naming the stage and the
// mxh reached; the stage goes on. (The stage iteration count is set just short of the mark.)
TEST_F(ProgressLineTest, StageStuckOnItsTorqueStopIsReportedOnce)
{
    one_stage(STAGE_RELAX, STAGESTOP_MXH, -1.0);
    sim->SMesh.odeSolver.stageiteration = 999990;
    sim->RunSimulation();
    ASSERT_TRUE(wait_iterations(30));
    sim->StopSimulation();
    ASSERT_TRUE(wait_idle());
    EXPECT_GT(sim->SMesh.GetStageIteration(), 1000000);
    EXPECT_EQ(lines_with("has not reached mxh -1 after 1000000 iterations: mxh = "), 1);
    EXPECT_EQ(lines_with("Stage 0 (Relax) has not reached"), 1);
}
