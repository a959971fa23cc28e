// A run on a schedule that has ended, on the (emulated) device: it takes no step and writes no row,
// a torque stop judged on the monitors of the state as it stands, measured on the device; a state
// moved since the end runs again.

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace {

class GpuEndedSchedule : public GpuSimulation {
protected:
    // a run, waited for; what the command printed
    std::string printed;
    void run()
    {
        ASSERT_EQ(code_of("run"), 0);
        printed = out.str();
        wait_for_end();
    }
    // the clock, the iteration and the magnetisation as read
    std::string state()
    {
        std::string text = script("*showdata time")[0] + " s, iteration " + script("*showdata iter")[0] + ", M";
        for (const std::string& component : script("*showdata <M>")) text += " " + component;
        return text;
    }
};

} // namespace

TEST_F(GpuEndedSchedule, ARunAfterTheEndTakesNoStepUnlessTheStateMoved)
{
    struct Case {
        const char* method;
        const char* stop;
    };
    const Case cases[] = {{"RK4", "iter 20"}, {"RK23", "time 0.777ps"}, {"RKF45", "mxh 1e-3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ", " + c.stop);
        make_simulation();
        lines({"setangle 60 30", "setode LLG " + std::string(c.method), "setdt 50fs", "setstage Hxyz", "editstagevalue 0 5e5 2e5 0", "setparam damping 1",
               "editstagestop 0 " + std::string(c.stop), "editdatasave 0 iter 1", "savedatafile rows.txt"});
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        run();
        const std::string ended = state();
        for (int again = 0; again < 2; again++) {
            run();
            EXPECT_EQ(state(), ended) << "run " << again + 2;
            EXPECT_NE(printed.find("The schedule had already ended"), std::string::npos);
        }
        // tilted again: a torque stop no longer holds and the run goes on
        if (std::string(c.stop).rfind("mxh", 0) == 0) {
            lines({"setangle 60 30"});
            run();
            EXPECT_GT(std::stoi(script("*showdata iter")[0]), std::stoi(ended.substr(ended.find("iteration ") + 10)) + 1);
        }
    }
}

// A dM/dt stop on the device, judged on the state as it stands: a change of the magnetisation or
// of the stage's value runs on until the film has turned back along the strong field (and the
// rate is below the threshold again); with nothing changed no step is taken.
TEST_F(GpuEndedSchedule, ADmdtStopAfterAChangeRunsUntilItHoldsAgain)
{
    struct Case {
        const char* method;
        const char* stop;
        const char* change;
        // the field's direction the film relaxes along; 0: the run takes no step
        int axis;
    };
    const Case cases[] = {{"RK23", "dmdt 1e-3", "", 0},
                          {"RK23", "dmdt 1e-3", "setangle 90 90", 1},
                          {"RK23", "dmdt_iter 1e-3 100000", "editstagevalue 0 0 5e5 0", 2},
                          {"RK4", "dmdt 1e-3", "random", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ", " + c.stop + ", " + c.change);
        make_simulation();
        lines({"setangle 60 30", "setode LLG " + std::string(c.method), "setstage Hxyz", "editstagevalue 0 5e5 0 0", "setparam damping 1",
               "editstagestop 0 " + std::string(c.stop)});
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        run();
        const std::string ended = state();
        const int end_iteration = std::stoi(script("*showdata iter")[0]);
        if (*c.change) lines({c.change});
        run();
        if (!c.axis) {
            EXPECT_EQ(state(), ended);
            EXPECT_NE(printed.find("The schedule had already ended"), std::string::npos);
            continue;
        }
        EXPECT_EQ(printed.find("The schedule had already ended"), std::string::npos);
        EXPECT_GT(std::stoi(script("*showdata iter")[0]), end_iteration + 1);
        const Strings m = script("*showdata <M>");
        ASSERT_EQ(m.size(), 3u);
        const DBL3 M(std::stod(m[0]), std::stod(m[1]), std::stod(m[2]));
        EXPECT_GT((c.axis == 1 ? M.x : M.y) / M.norm(), 0.99);
        EXPECT_LE(std::stod(script("*showdata dmdt")[0]), 1e-3);
    }
}
