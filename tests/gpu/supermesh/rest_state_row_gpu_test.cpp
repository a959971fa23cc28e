// The row of the state a stop puts back, on the CPU and on the (emulated) device. A first trial of
// 100 fs on a random film of 0.5 nm cells, held for its judgement when the run stops after its
// first iteration, is rejected at the stop: the film stands at time 0, a state the run tested
// already. The next run saves no second row of it when nothing changed or its row stands in the
// file under the columns of now, and saves the row that the settings of now ask for when they
// changed since (another save condition where no row was saved, other columns, another file), or
// when the row it had made was never written (data saving was off at the stop).

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "simulation/commands_run/saved_rows_support.h"

using namespace gpu_simulation_test;
using namespace savedrows;

namespace rest_state_row_gpu_test {

class RestStateRow : public GpuSimulation {
protected:
    void film(bool gpu, const std::string& save)
    {
        make_simulation();
        for (const char* file : {"a.txt", "b.txt"}) std::filesystem::remove(dir / file);
        lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh m 0 0 0 16nm 16nm 0.5nm", "cellsize m 0.5nm", "random m 7",
               "setode LLG RK23", "setdt 100fs", "editstagestop 0 iter 4", "setdata time", "adddata iter", "adddata commbuf",
               "editdatasave 0 " + save, "savedatafile a.txt"});
    }
    // the trial stood not: the film rests at time 0, as after a completed step
    void expect_put_back()
    {
        ASSERT_EQ(sim->SMesh.GetTime(), 0.0) << "a trial of 100 fs stood";
        ASSERT_EQ(sim->SMesh.GetIteration(), 1);
        ASSERT_TRUE(sim->SMesh.IsTimeStepComplete());
    }
};

int fields_of(const std::string& row) { return (int)std::count(row.begin(), row.end(), '\t') + 1; }

// The first run stops after its first row (a buffered stop); a change, then a run to the end of
// the stage: the rows at time 0 in the file the second run writes, and their fields.
TEST_F(RestStateRow, ARunAfterAStopThatPutBackATestedStateSavesItsRowWhenTheSettingsAskForIt)
{
    struct Case {
        std::string name, save;
        Strings before, change;
        std::string file;
        // rows at time 0 in that file, of them with the columns of now
        int at_start, of_columns_now;
    };
    const std::vector<Case> cases = {
        {"nothing changed", "iter 1", {}, {}, "a.txt", 1, 1},
        {"nothing changed, rows at every 1 fs", "time 1fs", {}, {}, "a.txt", 1, 1},
        {"data saving off at the stop, then on", "iter 1", {"savedataflag 0"}, {"savedataflag 1"}, "a.txt", 1, 1},
        {"data saving switched off and on again", "iter 1", {}, {"savedataflag 0", "savedataflag 1"}, "a.txt", 1, 1},
        {"another file", "iter 1", {}, {"savedatafile b.txt"}, "b.txt", 1, 1},
        {"another file, rows at every 1 fs", "time 1fs", {}, {"savedatafile b.txt"}, "b.txt", 1, 1},
        {"another file, rows at every 2 iterations", "iter 2", {}, {"savedatafile b.txt"}, "b.txt", 1, 1},
        {"other columns", "iter 1", {}, {"adddata <M> m"}, "a.txt", 2, 1},
        {"the condition changed and changed back", "iter 1", {}, {"editdatasave 0 iter 3", "editdatasave 0 iter 1"}, "a.txt", 1, 1},
        // the row of the state put back stands in the file: another condition asks for no second
        {"rows at every 1 fs, then at every iteration", "time 1fs", {}, {"editdatasave 0 iter 1"}, "a.txt", 1, 1},
        {"rows at every iteration, then at every 5", "iter 1", {}, {"editdatasave 0 iter 5"}, "a.txt", 1, 1},
        {"rows at every iteration, then at every 2 fs", "iter 1", {}, {"editdatasave 0 time 2fs"}, "a.txt", 1, 1},
    };
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (gpu ? ", device" : ", CPU"));
            film(gpu, c.save);
            lines(c.before);
            lines({"buffercommand stop"});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            expect_put_back();
            if (HasFatalFailure()) return;

            lines(c.change);
            lines({"clearcommbuffer"});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;

            const Strings rows = rows_of(c.file);
            ASSERT_FALSE(rows.empty());
            const int columns_now = fields_of(rows.back());
            int at_start = 0, of_columns_now = 0;
            for (const std::string& row : rows) {
                if (time_of(row) != 0.0) continue;
                at_start++;
                if (fields_of(row) == columns_now) of_columns_now++;
            }
            EXPECT_EQ(at_start, c.at_start) << ::testing::PrintToString(rows);
            EXPECT_EQ(of_columns_now, c.of_columns_now) << ::testing::PrintToString(rows);
            // the rows after the first of the state put back are each later than the one before
            for (size_t i = 1; i < rows.size(); i++) {
                if (fields_of(rows[i]) == fields_of(rows[i - 1])) {
                    EXPECT_LT(time_of(rows[i - 1]), time_of(rows[i])) << rows[i];
                }
            }
        }
    }
}

// The film's first iteration as the run makes it, with no row asked for ("none"): the save test,
// then the trial, held; the stop rejects it. A run that then saves a row at every iteration starts
// with the row of the film at time 0, as one that had not stopped does.
TEST_F(RestStateRow, ARunThatSavesUnderAnotherConditionAfterSuchAStopStartsWithTheRowOfTheStateThatStands)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        SCOPED_TRACE(gpu ? "device" : "CPU");
        film(gpu, "none");
        sim->TestSaveCondition();
        run(gpu, 1);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(sim->SMesh.odeSolver.StepAwaitsJudgement());
        ASSERT_EQ(code_of("stop"), 0);
        expect_put_back();
        if (HasFatalFailure()) return;

        lines({"editdatasave 0 iter 1"});
        ASSERT_EQ(code_of("run"), 0);
        wait_for_end();
        if (HasFatalFailure()) return;
        const Strings rows = rows_of("a.txt");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(time_of(rows[0]), 0.0) << ::testing::PrintToString(rows);
        EXPECT_EQ(column_of(rows[0], 1), 1) << rows[0];
        for (size_t i = 1; i < rows.size(); i++) EXPECT_LT(time_of(rows[i - 1]), time_of(rows[i])) << rows[i];
    }
}

// A run that ended at its stage's stop, saved there; the simulation loaded again (in the same
// program and in a fresh one) runs on to a later stop: the file holds the row of the state it was
// saved in once, as a run without the save and load has it.
TEST_F(RestStateRow, ARunFromASimulationLoadedAtTheStateTheLastRunEndedInSavesNoSecondRowOfIt)
{
    for (int gpu = 0; gpu < 2; gpu++) {
        for (const bool fresh : {false, true}) {
            SCOPED_TRACE(std::string(gpu ? "device" : "CPU") + (fresh ? ", a fresh program" : ", the same program"));
            make_simulation();
            std::filesystem::remove(dir / "a.txt");
            lines({std::string("cuda ") + (gpu ? "1" : "0"), "setmesh m 0 0 0 20nm 20nm 5nm", "cellsize m 5nm", "setode LLG RK4",
                   "setdt 10fs", "editstagestop 0 iter 40", "setdata time", "adddata iter", "adddata <M> m",
                   "editdatasave 0 iter 5", "savedatafile a.txt"});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;
            lines({"savesim " + (dir / "x").string()});
            if (fresh) make_simulation();
            lines({"loadsim " + (dir / "x").string(), std::string("cuda ") + (gpu ? "1" : "0"), "editstagestop 0 iter 80"});
            ASSERT_EQ(code_of("run"), 0);
            wait_for_end();
            if (HasFatalFailure()) return;

            const Strings rows = rows_of("a.txt");
            std::vector<int> iterations;
            for (const std::string& row : rows) iterations.push_back(column_of(row, 1));
            std::vector<int> expected;
            for (int i = 0; i <= 80; i += 5) expected.push_back(i);
            EXPECT_EQ(iterations, expected) << ::testing::PrintToString(rows);
        }
    }
}

} // namespace rest_state_row_gpu_test
