// A schedule in progress: the row a stage ends with, a run after the schedule has ended, values
// edited and stages deleted while a stage is in progress, and stop conditions a stage never meets.

#include "../commands_run/run_command_test_support.h"
#include "modules/ZeemanBase.h"

using namespace commandtest;

namespace {

class ScheduleProgressTest : public RunCommandTest {
protected:
    // lines as a script client sends them; every one must pass
    void lines(const std::vector<std::string>& text)
    {
        for (const std::string& line : text)
            for (const std::string& returned : script(line)) ASSERT_NE(returned.rfind("ERROR", 0), 0u) << line << ": " << returned;
    }
    // the error code a script line returns (0 for none)
    int code_of(const std::string& line)
    {
        const std::vector<std::string> returned = script("*" + line);
        if (returned.size() != 1 || returned[0].rfind("ERROR : ", 0) != 0) return 0;
        for (int code = 1; code < ErrorReporter::num_error_codes; code++)
            if (returned[0].rfind("ERROR : " + ErrorReporter::error_message(code), 0) == 0) return code;
        return -1;
    }
    void run()
    {
        console("run");
        ASSERT_TRUE(wait_idle());
    }
    DBL3 field() { return sim->SMesh["m1"]->CallOnModuleOfType(&ZeemanBase::GetField); }

    // the first columns of each row as text ("iteration stage step")
    std::vector<std::string> rows(const std::string& file, int columns)
    {
        std::vector<std::string> kept;
        for (const std::string& row : data_rows(dir / file)) {
            std::istringstream is(row);
            std::string text, word;
            for (int c = 0; c < columns && is >> word; c++) text += (c ? " " : "") + word;
            kept.push_back(text);
        }
        return kept;
    }

    // three field stages of fixed steps, with their stop and save conditions
    void three_stages(const std::string& stop0, const std::string& save0, const std::string& stop1, const std::string& save1)
    {
        lines({"setode LLG RK4", "setdt 10fs", "setstage Hxyz", "editstagevalue 0 10000 0 0", "editstagestop 0 " + stop0,
               "editdatasave 0 " + save0, "addstage Hxyz", "editstagevalue 1 0 10000 0", "editstagestop 1 " + stop1,
               "editdatasave 1 " + save1, "addstage Hxyz", "editstagevalue 2 0 0 10000", "editstagestop 2 " + stop0,
               "editdatasave 2 " + save0, "setdata iter", "adddata sstep"});
    }
};

} // namespace

TEST_F(ScheduleProgressTest, EachStageEndsWithTheRowOfItsOwnCondition)
{
    struct Case {
        std::string stop0, save0, stop1, save1;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        // stage 1 saves nothing: stage 0 still ends with its row of iteration 40
        {"iter 40", "iter 10", "iter 40", "none",
         {"0 0 0", "10 0 0", "20 0 0", "30 0 0", "40 0 0", "80 2 0", "90 2 0", "100 2 0", "110 2 0", "120 2 0"}},
        // every 7 in stage 1: its multiples, the row of 40 once (stage 0's), 80 stage 2's own
        {"iter 40", "iter 10", "iter 40", "iter 7",
         {"0 0 0", "10 0 0", "20 0 0", "30 0 0", "40 0 0", "42 1 0", "49 1 0", "56 1 0", "63 1 0", "70 1 0", "77 1 0", "80 2 0",
          "90 2 0", "100 2 0", "110 2 0", "120 2 0"}},
        // by time (0.1 ps a row, 10 fs steps): stage 0 ends at 0.4 ps with its row
        {"time 0.4ps", "time 0.1ps", "time 0.4ps", "none",
         {"0 0 0", "10 0 0", "20 0 0", "30 0 0", "40 0 0", "80 2 0", "90 2 0", "100 2 0", "110 2 0", "120 2 0"}},
        // two time conditions: the row where one stage ends and the next begins, once
        {"time 0.4ps", "time 0.1ps", "time 0.4ps", "time 0.2ps",
         {"0 0 0", "10 0 0", "20 0 0", "30 0 0", "40 0 0", "60 1 0", "80 1 0", "90 2 0", "100 2 0", "110 2 0", "120 2 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop0 + " / " + c.save1);
        three_stages(c.stop0, c.save0, c.stop1, c.save1);
        lines({"savedatafile rows.txt", "reset"});
        run();
        EXPECT_EQ(rows("rows.txt", 3), c.rows);
    }
}

TEST_F(ScheduleProgressTest, ARunAfterTheScheduleEndedInASequenceFindsItEnded)
{
    // four field steps (0 to 30 kA/m) of 10 iterations, or of 0.1 ps at 10 fs
    for (const std::string stop : {"iter 10", "time 0.1ps"}) {
        SCOPED_TRACE(stop);
        lines({"setode LLG RK4", "setdt 10fs", "setstage Hxyz_seq", "editstagevalue 0 0 0 0; 30000 0 0; 3", "editstagestop 0 " + stop,
               "editdatasave 0 iter 10", "setdata iter", "adddata sstep", "savedatafile seq.txt", "reset"});
        run();
        EXPECT_EQ(iterations(), 40);
        EXPECT_EQ(sim->GetStageStep(), INT2(0, 3));
        // the end row names the step it belongs to
        const std::vector<std::string> written = rows("seq.txt", 3);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), "40 0 3");

        // a second run takes no step, saying so, and replays no step of the sequence
        run();
        EXPECT_EQ(count("The schedule had already ended"), 1);
        EXPECT_EQ(iterations(), 40);
        EXPECT_EQ(field(), DBL3(30000, 0, 0));
        EXPECT_EQ(sim->GetStageStep(), INT2(0, 3));
        EXPECT_EQ(rows("seq.txt", 3).size(), written.size());
    }
}

TEST_F(ScheduleProgressTest, AnEditedValueOfTheStageInProgressAppliesAtOnce)
{
    lines({"setode LLG RK4", "setdt 10fs", "setstage Hxyz", "editstagevalue 0 10000 0 0", "editstagestop 0 iter 10",
           "editdatasave 0 none"});
    // a schedule not begun takes its values when the run starts
    lines({"editstagevalue 0 20000 0 0"});
    EXPECT_EQ(field(), DBL3());
    run();
    EXPECT_EQ(field(), DBL3(20000, 0, 0));
    // stopped in stage 0 at its iteration 10, a temperature stage after it
    lines({"editstagestop 0 iter 30", "addstage T", "editstagevalue 1 300", "editstagestop 1 iter 1"});
    ASSERT_EQ(sim->SMesh.GetStageIteration(), 10);

    // the stage in progress: its value now, its counters going on
    lines({"editstagevalue 0 0 40000 0"});
    EXPECT_EQ(field(), DBL3(0, 40000, 0));
    EXPECT_EQ(sim->SMesh.GetStageIteration(), 10);
    // another stage's value waits for it to begin
    const double T0 = sim->SMesh["m1"]->base_temperature;
    lines({"editstagevalue 1 500"});
    EXPECT_EQ(sim->SMesh["m1"]->base_temperature, T0);

    // the run goes on with it to the stage's end, then to the next stage's value
    run();
    EXPECT_EQ(iterations(), 31);
    EXPECT_EQ(field(), DBL3(0, 40000, 0));
    EXPECT_EQ(sim->SMesh["m1"]->base_temperature, 500.0);
    // the temperature of the stage the schedule ended on likewise
    lines({"editstagevalue 1 200"});
    EXPECT_EQ(sim->SMesh["m1"]->base_temperature, 200.0);
}

TEST_F(ScheduleProgressTest, DeletingStagesKeepsThePositionOnItsStage)
{
    const DBL3 A(10000, 0, 0), B(0, 20000, 0), C(0, 0, 30000);
    struct Case {
        std::string edit;
        int end;
        // the field of the rows up to each iteration
        std::vector<std::pair<int, DBL3>> fields;
    };
    const Case cases[] = {
        // a stage before the one in progress: B runs its 40 iterations, then C its 20
        {"delstage 0", 80, {{60, B}, {80, C}}},
        // the stage in progress itself: C, now in its place, begins (its value, counters at 0)
        {"delstage 1", 50, {{50, C}}},
        // a stage after it: B ends the schedule
        {"delstage 2", 60, {{60, B}}},
        // one stage left of the same type (kept): it begins afresh with its own value
        {"setstage Hxyz", 50, {{50, A}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        const std::string file = "del" + std::to_string(n++) + ".txt";
        // stopped in B at its iteration 10, C added after
        lines({"setode LLG RK4", "setdt 10fs", "setstage Hxyz", "editstagevalue 0 10000 0 0", "editstagestop 0 iter 20",
               "addstage Hxyz", "editstagevalue 1 0 20000 0", "editstagestop 1 iter 10", "editdatasave -1 iter 1", "setdata iter",
               "adddata Ha m1", "savedatafile " + file, "reset"});
        run();
        ASSERT_EQ(iterations(), 30);
        lines({"editstagestop 1 iter 40", "addstage Hxyz", "editstagevalue 2 0 0 30000", "editstagestop 2 iter 20",
               "editdatasave 2 iter 1"});
        ASSERT_EQ(field(), B);

        lines({c.edit});
        run();
        EXPECT_EQ(iterations(), c.end);
        int last = 0;
        for (const std::string& row : rows(file, 4)) {
            std::istringstream is(row);
            int iteration = 0;
            DBL3 H;
            is >> iteration >> H.x >> H.y >> H.z;
            last = iteration;
            if (iteration <= 30) continue;
            const auto segment = std::find_if(c.fields.begin(), c.fields.end(), [&](const auto& f) { return iteration <= f.first; });
            ASSERT_NE(segment, c.fields.end()) << row;
            EXPECT_EQ(H, segment->second) << row;
        }
        EXPECT_EQ(last, c.end);
    }
}

TEST_F(ScheduleProgressTest, StopConditionsAStageNeverMeetsAreRefused)
{
    lines({"setstage MonteCarlo", "editstagestop 0 iter 50"});
    // its sweeps move no clock and compute neither mxh nor dmdt
    for (const std::string stop : {"time 1ps", "mxh 1e-2", "dmdt 1e-2", "time", "mxh"}) {
        EXPECT_EQ(code_of("editstagestop 0 " + stop), ERRCODE_OUTOFBOUNDS) << stop;
        EXPECT_EQ(stages()[0].stop_condition(), STAGESTOP_ITERATIONS) << stop;
        EXPECT_EQ(stages()[0].get_stopvalue<int>(), 50) << stop;
    }
    for (const std::string stop : {"mxh_iter 1e-2 20", "dmdt_iter 1e-2 20", "nostop", "iter 5"}) EXPECT_EQ(code_of("editstagestop 0 " + stop), 0) << stop;

    // a field stage takes them; a threshold of 0 is taken and said to be met only at no torque
    lines({"setstage Hxyz"});
    for (const std::string stop : {"time 1ps", "mxh 1e-2", "dmdt 1e-2"}) EXPECT_EQ(code_of("editstagestop 0 " + stop), 0) << stop;
    console("editstagestop 0 mxh 0");
    EXPECT_EQ(count("is met only by a state without any torque"), 1);
    EXPECT_EQ(stages()[0].get_stopvalue<double>(), 0.0);
}

TEST_F(ScheduleProgressTest, ALineForEveryStageRefusedByOneStageChangesNoStage)
{
    // a field stage and a Monte Carlo stage, in both orders: the Monte Carlo stage refuses the
    // conditions it never meets, and the field stage keeps its own stop as well
    struct Order {
        std::vector<std::string> setup;
        int field, monteCarlo;
    };
    const std::vector<Order> orders = {
        {{"setstage Hxyz", "editstagevalue 0 10000 0 0", "editstagestop 0 iter 30", "addstage MonteCarlo", "editstagestop 1 iter 2"}, 0, 1},
        {{"setstage MonteCarlo", "editstagestop 0 iter 2", "addstage Hxyz", "editstagevalue 1 10000 0 0", "editstagestop 1 iter 30"}, 1, 0},
    };
    for (const Order& order : orders) {
        for (const std::string stop : {"time 1ps", "mxh 1e-3", "dmdt 1e-3", "mxh 0", "time"}) {
            SCOPED_TRACE(order.setup[0] + ", editstagestop -1 " + stop);
            lines({"setode LLG RK4", "setdt 10fs", "reset"});
            lines(order.setup);
            EXPECT_EQ(code_of("editstagestop -1 " + stop), ERRCODE_OUTOFBOUNDS);
            console("editstagestop -1 " + stop);
            EXPECT_EQ(count("is met only by a state without any torque"), 0);
            for (const int i : {order.field, order.monteCarlo}) {
                EXPECT_EQ(stages()[i].stop_condition(), STAGESTOP_ITERATIONS) << i;
                EXPECT_EQ(stages()[i].get_stopvalue<int>(), i == order.field ? 30 : 2) << i;
            }
        }
        // the schedule runs as if the line had never been sent: 30 + 2 iterations
        run();
        EXPECT_EQ(iterations(), 32) << order.setup[0];
    }

    // a line every stage takes edits them all, and says the notice once for each stage
    lines({"setstage Hxyz", "addstage Hxyz"});
    console("editstagestop -1 mxh 0");
    EXPECT_EQ(count("is met only by a state without any torque"), 2);
    for (const int i : {0, 1}) EXPECT_EQ(stages()[i].get_stopvalue<double>(), 0.0) << i;
}

TEST_F(ScheduleProgressTest, ADeletionDuringARunBeginsTheStageNowInPlace)
{
    const DBL3 A(10000, 0, 0), B(0, 20000, 0), C(0, 0, 30000);
    lines({"setode LLG RK4", "setdt 10fs", "setstage Hxyz", "editstagevalue 0 10000 0 0", "editstagestop 0 iter 100000",
           "addstage Hxyz", "editstagevalue 1 0 20000 0", "editstagestop 1 iter 50", "addstage Hxyz", "editstagevalue 2 0 0 30000",
           "editstagestop 2 iter 50", "editdatasave -1 iter 1", "setdata iter", "adddata Ha m1", "savedatafile during.txt", "reset"});
    console("run");
    ASSERT_TRUE(wait_first_iteration());
    // A, in progress, is deleted: B begins at once and runs its 50 iterations, then C its 50
    console("delstage 0");
    ASSERT_TRUE(wait_idle());
    std::vector<std::pair<int, DBL3>> written;
    for (const std::string& row : rows("during.txt", 4)) {
        std::istringstream is(row);
        std::pair<int, DBL3> r;
        is >> r.first >> r.second.x >> r.second.y >> r.second.z;
        written.push_back(r);
    }
    const auto first_B = std::find_if(written.begin(), written.end(), [&](const auto& r) { return r.second == B; });
    ASSERT_NE(first_B, written.end());
    const int begun = first_B->first;
    for (const auto& [iteration, H] : written)
        EXPECT_EQ(H, iteration < begun ? A : iteration <= begun + 50 ? B : C) << iteration;
    EXPECT_EQ(written.back().first, begun + 100);
    EXPECT_EQ(iterations(), begun + 100);
}
