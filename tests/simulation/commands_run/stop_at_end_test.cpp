// The stop that ends a run at the end of its schedule against a client that sends commands while
// it is under way (an isrunning polled without a pause): whether the command goes before the stop
// or after it, the stop does all its work (it measures the monitors of the state it leaves,
// judges a step held for its judgement), so that what is read once isrunning reads 0 is the
// state's, and a save changes no read.

#include <atomic>
#include <chrono>
#include <thread>

#include "simulation/commands_run/run_command_test_support.h"

using namespace commandtest;

namespace {

class StopAtEndTest : public RunCommandTest {
protected:
    std::thread client;
    std::atomic<bool> hooked{false}, launched{false}, answered{false};
    std::vector<std::string> polled;

    void TearDown() override
    {
        sim->stopAtEndHook = nullptr;
        if (client.joinable()) client.join();
        RunCommandTest::TearDown();
    }

    // The next stop at the end of a run lets a client's line in first (after the line before,
    // when given): it waits until that command holds the command mutex (the command then waits
    // for the run control, or finds the run ended) or has been answered, then goes on.
    void let_in_as_the_run_ends(const std::string& line, const std::string& before = "")
    {
        hooked = launched = false;
        sim->stopAtEndHook = [this, line, before] {
            if (hooked.exchange(true)) return;
            if (!before.empty()) sim->ExecuteScriptCommand(before);
            answered = false;
            client = std::thread([this, line] {
                polled = sim->ExecuteScriptCommand(line);
                answered = true;
            });
            launched = true;
            // (a client quicker than this thread may have been answered already)
            while (!answered && sim->commandMutex.try_lock()) {
                sim->commandMutex.unlock();
                std::this_thread::yield();
            }
        };
    }
    // the client's line has been answered (a guard against a hang)
    bool client_done()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!launched && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (!launched) return false;
        client.join();
        return true;
    }
};

} // namespace

TEST_F(StopAtEndTest, ReadsAfterARunEndedAsAClientPolledAreTheStateAndASaveChangesNone)
{
    struct Case {
        const char* method;
        int iterations;
    };
    // RK4 measures the monitors the data list does not ask for only at its first step; RK23 holds
    // its last step for the judgement of the next
    const Case cases[] = {{"RK4", 20}, {"RK23", 57}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        for (const std::string& line :
             std::vector<std::string>{"setangle 60 30", "setode LLG " + std::string(c.method), "setdt 50fs", "setstage Hxyz",
                                      "editstagevalue 0 5000 2000 0", "editstagestop 0 iter " + std::to_string(c.iterations),
                                      "setdata time", "reset"})
            ok(line);
        let_in_as_the_run_ends("*isrunning");
        ok("run");
        ASSERT_TRUE(client_done());
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(polled.size(), 1u);
        ASSERT_EQ(value("isrunning"), "0");
        EXPECT_EQ(iterations(), c.iterations);

        const std::string mxh = value("showdata mxh"), dmdt = value("showdata dmdt");
        ok("savesim " + (dir / "s").string());
        EXPECT_EQ(value("showdata mxh"), mxh);
        EXPECT_EQ(value("showdata dmdt"), dmdt);
        EXPECT_GT(std::stod(mxh), 0.0);
    }
}

// A "run" or "stop" sent while the stop at the end of a run is under way works: "run" starts a
// new run on the schedule edited at the end (which the stop then leaves going), "stop" stops
// the run that ended.
TEST_F(StopAtEndTest, RunOrStopSentAsTheRunEndsWork)
{
    for (const char* line : {"setode LLG RK4", "setdt 50fs", "setstage Hxyz", "editstagevalue 0 5000 2000 0"})
        ok(line);
    for (const std::string sent : {"run", "stop"}) {
        SCOPED_TRACE(sent);
        ok("editstagestop 0 iter 10");
        ok("reset");
        // the schedule goes on from its end: 5 iterations more
        let_in_as_the_run_ends("*" + sent, sent == "run" ? "editstagestop 0 iter 15" : "");
        ok("run");
        ASSERT_TRUE(client_done());
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(polled.empty());
        EXPECT_EQ(value("isrunning"), "0");
        EXPECT_EQ(iterations(), sent == "run" ? 15 : 10);
    }
}
