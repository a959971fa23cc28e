// The data rows of a run lie on its trajectory at accepted steps: the "time" save condition
// writes one row at the first iteration at or after each multiple of its interval, and the
// methods that judge a step at the first sub-step of the next one (RK23, RKDP54) record a
// step's state only once that judgement has accepted it, and test their "iter" save and stop
// conditions on the accepted states.

#include "run_command_test_support.h"
#include "saved_rows_support.h"

using namespace commandtest;
using namespace savedrows;

namespace {

class SavedRowsTest : public RunCommandTest {
protected:
    // lines as a script client sends them; every one must pass
    void lines(const Strings& text)
    {
        for (const std::string& line : text)
            for (const std::string& returned : script(line)) ASSERT_NE(returned.rfind("ERROR", 0), 0u) << line << ": " << returned;
    }

    // The rows of a run from the start of the schedule, the state set by the start lines (the
    // method's line sets its first time step), with the save condition, written to the file.
    Strings run_rows(const Strings& start, const std::string& save, const std::string& file)
    {
        lines(start);
        lines({"editdatasave 0 " + save, "savedatafile " + file, "reset"});
        console("run");
        EXPECT_TRUE(wait_idle());
        return data_rows(dir / file);
    }

    // A film of 200 x 50 x 3 nm in a field applied by its stage, stepped by the method.
    static Strings film(const std::string& cellsize)
    {
        return {"setmesh film 0 0 0 200nm 50nm 3nm", "cellsize " + cellsize, "setparam film damping 0.02"};
    }
};

TEST_F(SavedRowsTest, TimeConditionSavesAtTheFirstIterationAtOrAfterEachMultiple)
{
    // Steps grow from 0.1 fs while the rows are 5 ps apart, and a step that crosses a multiple
    // is often longer than the next: every multiple still has its row, and none lies between.
    struct Case {
        Strings stage;
        size_t rows;
    };
    const Case cases[] = {
        // 1 ns: the rows at 0, 5 ps, ..., 1 ns
        {{"setstage Hxyz", "editstagevalue 0 -19576A/m 3422A/m 0A/m", "editstagestop 0 time 1 ns"}, 201},
        // three field steps of 20 ps: each step's rows start from its stage time 0 (at 0, 5, 10
        // and 15 ps), the run's last state ends the schedule with its row at 20 ps
        {{"setstage Hxyz_seq", "editstagevalue 0 -19576 3422 0 -9788 1711 0 2", "editstagestop 0 time 20 ps"}, 13},
    };
    lines(film("5nm 5nm 3nm"));
    // (times in full, to place them against the multiples as the run does)
    lines({"dataprecision 17", "setdata stime", "adddata <M>"});
    const Strings start = {"setangle 54.7356 45", "setode LLG RKF45"};
    for (const Case& c : cases) {
        lines(c.stage);
        const Strings every = run_rows(start, "iter 1", "every.txt");
        const Strings timed = run_rows(start, "time 5 ps", "timed.txt");
        EXPECT_EQ(timed.size(), c.rows) << c.stage[0];
        EXPECT_EQ(timed, first_at_multiples(every, 5e-12)) << c.stage[0];
    }
}

TEST_F(SavedRowsTest, MethodsJudgingAtTheNextStepRecordOnlyAcceptedSteps)
{
    // A domain wall in a fine film: the steps grow until some are rejected at their judgement.
    lines(film("2nm 2nm 3nm"));
    lines({"delmodule film demag", "setstage Hxyz", "editstagevalue 0 -19576A/m 3422A/m 0A/m", "editstagestop 0 time 100 ps",
           "dataprecision 17", "setdata time", "adddata iter", "adddata <M>"});
    for (const std::string method : {"RKDP54", "RK23"}) {
        const Strings start = {"setangle 90 0", "dwall x y 20nm 100nm", "setode LLG " + method};
        const Strings every = run_rows(start, "iter 1", "every.txt");
        const int steps = iterations();
        ASSERT_GE(every.size(), 2u) << method;
        // rejected steps count as iterations: fewer rows than iterations, one per accepted state
        EXPECT_LT(every.size(), (size_t)steps + 1) << method;
        for (size_t i = 1; i < every.size(); i++) {
            EXPECT_LT(time_of(every[i - 1]), time_of(every[i])) << method << ", row " << i;
        }
        EXPECT_GE(time_of(every.back()), 100e-12) << method;

        // the "time" condition saves the first of them at or after each multiple, along the same
        // trajectory with the same steps
        const Strings timed = run_rows(start, "time 5 ps", "timed.txt");
        EXPECT_EQ(timed, first_at_multiples(every, 5e-12)) << method;
        EXPECT_EQ(iterations(), steps) << method;

        // The "iter" condition: an iteration of a rejected step has no state of its own, and the
        // row of a multiple that fell on one is that of the next accepted state.
        const Strings counted = run_rows(start, "iter 2", "counted.txt");
        EXPECT_EQ(counted, first_at_iteration_multiples(every, 2, 1)) << method;
        EXPECT_TRUE(std::any_of(counted.begin(), counted.end(), [](const std::string& row) { return column_of(row, 1) % 2; }))
            << method << ": no multiple fell on a rejected step";

        // An "iter" stop at the iteration of a rejected step ends the stage at the next accepted
        // state, its rows those of every accepted state up to it.
        size_t next = 1;
        while (next < every.size() && column_of(every[next], 1) == column_of(every[next - 1], 1) + 1) next++;
        ASSERT_LT(next, every.size()) << method;
        lines({"editstagestop 0 iter " + std::to_string(column_of(every[next - 1], 1) + 1)});
        const Strings stopped = run_rows(start, "iter 1", "stopped.txt");
        EXPECT_EQ(stopped, Strings(every.begin(), every.begin() + (long)next + 1)) << method;
        EXPECT_EQ(iterations(), column_of(every[next], 1)) << method;
        lines({"editstagestop 0 time 100 ps"});

        // The method's own schedule (the judgement inside the time step, no tests between)
        // passes through the same accepted states: a state is accepted when the time step after
        // it does not take the clock back.
        lines(start);
        lines({"reset"});
        SuperMesh& sm = sim->SMesh;
        ASSERT_FALSE(sm.InitializeAllModules());
        ASSERT_FALSE(sim->ApplyStageValue());
        // (iteration, time) of the states passed; a step that takes the clock back undid the last
        std::vector<std::pair<int, double>> states{{0, 0.0}};
        // (the last state is judged by the step after it, which counts one iteration more)
        // (the run ends a step on the stop time: before each step, and after the judgement of
        // the step held for it)
        auto stop_time = [&] {
            sm.odeSolver.EndStepByStageTime(100e-12);
            return true;
        };
        while (sm.GetIteration() <= steps) {
            stop_time();
            sm.AdvanceTime(stop_time);
            ASSERT_FALSE(sm.GetStepError()) << method;
            if (sm.GetTime() <= states.back().second) states.pop_back();
            states.emplace_back(sm.GetIteration(), sm.GetTime());
        }
        ASSERT_GT(states.size(), every.size()) << method;
        for (size_t i = 0; i < every.size(); i++) {
            const double t = time_of(every[i]);
            EXPECT_EQ(states[i].second, t) << method << ", row " << i;
            EXPECT_EQ(states[i].first, column_of(every[i], 1)) << method << ", row " << i;
        }
    }
}

} // namespace
