// A run on a schedule that has ended: it takes no step, writes no row and says that the schedule
// had ended, whatever the method; the cases where the schedule does go on (a stage without a
// stop, a schedule or stop edited after the end, a reset, a simulation loaded mid-schedule) run.

#include "simulation/commands_run/run_command_test_support.h"

using namespace commandtest;

namespace {

const char* const ENDED = "The schedule had already ended";

class EndedScheduleTest : public RunCommandTest {
protected:
    std::filesystem::path rows_file() const { return dir / "rows.txt"; }

    // two field stages with the stops given, a row every iteration
    void two_stages(const std::string& method, const std::string& stop0, const std::string& stop1)
    {
        for (const std::string& line : std::vector<std::string>{"setangle 60 30", "setode LLG " + method, "setdt 50fs", "delstage -1", "setstage Hxyz", "editstagevalue 0 5000 2000 0",
              "addstage Hxyz", "editstagevalue 1 5000 2000 0", "editstagestop 0 " + stop0, "editstagestop 1 " + stop1,
              "editdatasave -1 iter 1", "setdata time", "adddata iter", "savedatafile " + rows_file().string(), "reset"})
            ok(line);
    }

    // a run, waited for; the notice of an ended schedule counted
    int ended_notices = 0;
    void run()
    {
        ok("run");
        ended_notices += count(ENDED);
        ASSERT_TRUE(wait_idle());
    }

    // what a run may change, as read: the clock, the iteration, the magnetisation, the rows
    std::string state()
    {
        std::string text = value("showdata time") + " s, iteration " + value("showdata iter") + ", M";
        for (const std::string& component : script("*showdata <M>")) text += " " + component;
        return text + ", rows " + std::to_string(data_rows(rows_file()).size());
    }
};

} // namespace

TEST_F(EndedScheduleTest, ARunAfterTheEndTakesNoStepAndWritesNoRow)
{
    struct Case {
        const char* method;
        const char* stop0;
        const char* stop1;
    };
    const Case cases[] = {{"RK4", "time 1.234ps", "time 0.777ps"},  {"RKF45", "time 1.234ps", "time 0.777ps"},
                          {"RK23", "time 1.234ps", "time 0.777ps"}, {"ABM", "time 1.234ps", "time 0.777ps"},
                          {"RK4", "iter 20", "iter 20"},           {"RK23", "iter 20", "iter 20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ", " + c.stop0 + ", " + c.stop1);
        two_stages(c.method, c.stop0, c.stop1);
        ended_notices = 0;
        run();
        EXPECT_EQ(ended_notices, 0);
        const std::string ended = state();
        if (std::string(c.stop0) == "iter 20") {
            EXPECT_EQ(value("showdata iter"), "40");
        }
        else {
            EXPECT_NEAR(std::stod(value("showdata time")), 2.011e-12, 1e-17);
        }
        // every further run: nothing of the state moves, no row, the notice once
        for (int again = 1; again <= 2; again++) {
            run();
            EXPECT_EQ(ended_notices, again);
            EXPECT_EQ(state(), ended) << "run " << again + 1;
        }
    }
}

TEST_F(EndedScheduleTest, AScheduleThatGoesOnAfterItsEndRuns)
{
    struct Case {
        const char* name;
        std::vector<std::string> edit;
        // the iterations the run adds to those at the end; -1: the state at the end again; -2:
        // the whole schedule from its start (its 40 iterations)
        int more;
    };
    const std::string saved = (dir / "middle").string();
    const Case cases[] = {
        {"a later stop", {"editstagestop 1 iter 25"}, 5},
        {"a new stage", {"addstage Hxyz", "editstagestop 2 iter 5"}, 5},
        {"reset", {"reset"}, -2},
        // the file saved at the end of stage 0, a stage still to come
        {"a file saved mid-schedule", {"loadsim " + saved}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the file: stage 0 alone run to its end, the second stage added after it
        two_stages("RK4", "iter 20", "iter 20");
        ok("delstage 1");
        run();
        ASSERT_EQ(value("showdata iter"), "20");
        for (const char* line : {"addstage Hxyz", "editstagevalue 1 5000 2000 0", "editstagestop 1 iter 20"}) ok(line);
        ok("savesim " + saved);
        run();
        EXPECT_EQ(ended_notices, 0);
        const std::string end = state();
        const int end_iteration = std::stoi(value("showdata iter"));
        ASSERT_GT(end_iteration, 20);

        for (const std::string& line : c.edit) ok(line);
        ended_notices = 0;
        run();
        EXPECT_EQ(ended_notices, 0);
        if (c.more >= 0) {
            EXPECT_GE(std::stoi(value("showdata iter")), end_iteration + c.more);
        }
        else if (c.more == -2) {
            EXPECT_EQ(value("showdata iter"), "40");
        }
        else {
            // (the file's run again: its state at the end, but rows of its own)
            const std::string after = state();
            EXPECT_EQ(after.substr(0, after.find(", rows")), end.substr(0, end.find(", rows")));
        }
    }

    // a last stage without a stop runs until stopped
    two_stages("RK4", "iter 20", "iter 20");
    run();
    ok("editstagestop 1 nostop");
    ended_notices = 0;
    ok("run");
    EXPECT_EQ(count(ENDED), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (iterations() <= 41 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ok("stop");
    EXPECT_GT(iterations(), 41);
}

// A dM/dt stop is judged on the state as it stands: after the magnetisation, the stage's value or
// a parameter changed, the run goes on until the motion slows below the threshold again (the film
// turns along the field, as a relaxed macrospin must); with nothing changed, or after a refused or
// reading line or a file saved at the end, it takes no step.
TEST_F(EndedScheduleTest, ADmdtStopAfterAChangeRunsUntilItHoldsAgain)
{
    struct Case {
        const char* method;
        const char* stop;
        std::vector<std::string> change;
        // the field the film relaxes along (A/m); {} where the run must take no step
        std::vector<double> field;
    };
    const std::string saved = (dir / "relaxed").string();
    const std::vector<double> along_x{40000, 0, 0}, along_y{0, 40000, 0};
    const Case cases[] = {
        {"RK23", "dmdt 1e-3", {}, {}},
        {"RK23", "dmdt 1e-3", {"showdata dmdt", "showdata mxh", "setangle 90 abc", "setparam m1 Ms abc", "editstagevalue 0 abc", "setfield abc"}, {}},
        {"RK23", "dmdt 1e-3", {"savesim " + saved, "loadsim " + saved}, {}},
        {"RK23", "dmdt 1e-3", {"setangle 90 90"}, along_x},
        {"RK23", "dmdt 1e-3", {"editstagevalue 0 0 40000 0"}, along_y},
        {"RK23", "dmdt_iter 1e-3 100000", {"editstagevalue 0 0 40000 0"}, along_y},
        {"RK4", "dmdt 1e-3", {"random"}, along_x},
        {"RKF45", "dmdt 1e-3", {"setangle 90 90"}, along_x},
        {"RKF45", "dmdt_iter 1e-3 100000", {"setparam m1 Ms 600e3", "setangle 90 90"}, along_x},
        {"ABM", "dmdt 1e-3", {"editstagevalue 0 0 40000 0"}, along_y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ", " + c.stop + ", " + (c.change.empty() ? "no change" : c.change.back()));
        for (const std::string& line : std::vector<std::string>{"setangle 60 30", "setode LLG " + std::string(c.method), "delstage -1", "setstage Hxyz",
                                                               "editstagevalue 0 40000 0 0", "editstagestop 0 " + std::string(c.stop), "reset"})
            ok(line);
        run();
        const int end_iteration = iterations();
        ASSERT_GT(end_iteration, 1);
        const std::string end = state();
        for (const std::string& line : c.change) script("*" + line);
        ended_notices = 0;
        run();
        if (c.field.empty()) {
            EXPECT_EQ(ended_notices, 1);
            const std::string after = state();
            EXPECT_EQ(after.substr(0, after.find(", rows")), end.substr(0, end.find(", rows")));
            continue;
        }
        EXPECT_EQ(ended_notices, 0);
        EXPECT_GT(iterations(), end_iteration + 1);
        // Relaxed along the field: a macrospin of damping 1 at angle t from a field H turns at
        // |dm/dt| = gamma H sin t / sqrt 2, which the stop reads in units of gamma Ms; so the run
        // stops once sin t <= 1e-3 sqrt 2 Ms / H (a few hundredths), never at the 90 degrees a
        // change turned it by.
        const std::vector<std::string> m = script("*showdata <M>");
        ASSERT_EQ(m.size(), 3u);
        const DBL3 M(std::stod(m[0]), std::stod(m[1]), std::stod(m[2]));
        const DBL3 H(c.field[0], c.field[1], c.field[2]);
        const double Ms = M.norm(), sin_t = (M ^ H).norm() / (Ms * H.norm());
        EXPECT_GT(M * H, 0.0);
        EXPECT_LT(sin_t, 1.05 * 1e-3 * std::sqrt(2.0) * Ms / H.norm());
        EXPECT_LE(std::stod(value("showdata dmdt")), 1e-3);
    }
}
