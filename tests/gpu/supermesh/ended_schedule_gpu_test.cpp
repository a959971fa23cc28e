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
