// A run after something that moves the film was set between runs (a field, a stage's value, a
// stop part way through a stage): the adaptive methods take the step they take with the change made
// at a run's start, not one held at the smallest step by what the pause left in the step control.

#include "simulation/commands_run/run_command_test_support.h"

using namespace commandtest;

namespace {

class RunAfterChangeTest : public RunCommandTest {
protected:
    void run()
    {
        ok("run");
        ASSERT_TRUE(wait_idle());
    }
    double step() { return std::stod(value("showdata dt")); }
};

} // namespace

// The film relaxes to a dM/dt stop, something is set, and it relaxes again: as many iterations
// (within a tenth) as when the method is set again after the change, which starts its step control
// afresh, and a step far above the smallest one.
TEST_F(RunAfterChangeTest, AChangeBetweenRunsLeavesTheStepControlAsAFreshStart)
{
    struct Case {
        std::vector<std::string> setup;
        std::string change;
    };
    const std::vector<Case> cases = {
        {{"setfield 40000 0 0", "setstage Relax", "editstagestop 0 dmdt 1e-2"}, "setfield 20000 90 90"},
        {{"setstage Hxyz", "editstagevalue 0 40000 0 0", "editstagestop 0 dmdt 1e-2"}, "editstagevalue 0 0 40000 0"},
        {{"setstage Hxyz", "editstagevalue 0 40000 0 0", "editstagestop 0 mxh 1e-2"}, "editstagevalue 0 0 40000 0"},
    };
    for (const char* method : {"RKF45", "RKCK45", "RKF56", "RKDP54", "RK23"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method) + ", " + c.setup.back() + ", then " + c.change);
            int taken[2] = {0, 0};
            double last_step[2] = {0.0, 0.0};
            for (int fresh : {0, 1}) {
                ok("setfield 0 0 0");
                ok("setangle 60 30");
                ok("setode LLG " + std::string(method));
                ok("delstage -1");
                for (const std::string& line : c.setup) ok(line);
                ok("reset");
                run();
                const int end = iterations();
                ASSERT_GT(end, 5);
                ok(c.change);
                if (fresh) ok("setode LLG " + std::string(method));
                run();
                taken[fresh] = iterations() - end;
                last_step[fresh] = step();
            }
            EXPECT_GT(taken[1], 5);
            EXPECT_LE(std::abs(taken[0] - taken[1]), taken[1] / 10 + 2) << taken[0] << " against " << taken[1];
            EXPECT_GT(last_step[0], 0.1 * last_step[1]);
        }
    }
}

// A run stopped part way through a stage, the stage's value changed, and run on: it relaxes in a
// few hundred steps of its usual length, not at the smallest step.
TEST_F(RunAfterChangeTest, AStopPartWayThenAStageValueKeepsTheStep)
{
    for (const char* method : {"RKF45", "RKCK45", "RKF56"}) {
        SCOPED_TRACE(method);
        ok("setangle 60 30");
        ok("setode LLG " + std::string(method));
        ok("delstage -1");
        ok("setstage Hxyz");
        ok("editstagevalue 0 40000 0 0");
        ok("editstagestop 0 dmdt 1e-4");
        ok("reset");
        ok("run");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (iterations() <= 20 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok("stop");
        ASSERT_TRUE(wait_idle());
        const int stopped = iterations();
        ASSERT_GT(stopped, 20);
        ok("editstagevalue 0 0 40000 0");
        ok("editstagestop 0 dmdt 1e-2");
        run();
        EXPECT_LT(iterations() - stopped, 2000);
        EXPECT_GT(step(), 1e-13);
        EXPECT_LE(std::stod(value("showdata dmdt")), 1e-2);
    }
}
