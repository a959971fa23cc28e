// Stage commands: the schedule edited by name and index; names and indexes that name nothing are
// reported.

#include "command_test_support.h"

using namespace commandtest;

TEST_F(CommandTest, SetAddDeleteStages)
{
    console("setstage Hxyz");
    ASSERT_EQ(stages().size(), 1);
    EXPECT_EQ(stages()[0].stage_type(), STAGE_HXYZ);
    EXPECT_EQ(stages()[0].get_meshname(), sim->SMesh.GetMeshFocus());
    EXPECT_EQ(stages()[0].stop_condition(), STAGESTOP_MXH);

    console("addstage supermesh Relax");
    console("addstage Hxyz_seq");
    EXPECT_EQ(value("stages"), "3");
    console("editstage 1 permalloy Hfmr");
    EXPECT_EQ(stages()[1].stage_type(), STAGE_HFMR);

    // setstage reduces the schedule to one stage
    console("setstage Relax");
    EXPECT_EQ(stages().size(), 1);

    // the last stage is kept; -1 leaves one Relax stage
    EXPECT_EQ(script("*delstage 0"),
              Strings{"ERROR : Incorrect action for current program state. Info : Stage index 0 of 1 stages"});
    console("addstage Hxyz");
    console("addstage Hxyz");
    console("delstage 1");
    EXPECT_EQ(stages().size(), 2);
    console("delstage -1");
    ASSERT_EQ(stages().size(), 1);
    EXPECT_EQ(stages()[0].stage_type(), STAGE_RELAX);
}

TEST_F(CommandTest, EditStageValuesAndConditions)
{
    console("setstage Hxyz");
    console("addstage Hxyz");
    console("editstagevalue 0 1e5 2e5 3e5");
    EXPECT_EQ(stages()[0].get_value<DBL3>(0), DBL3(1e5, 2e5, 3e5));

    // a negative index changes every stage
    console("editstagestop -1 mxh 1e-5");
    for (int i = 0; i < stages().size(); i++) {
        EXPECT_EQ(stages()[i].stop_condition(), STAGESTOP_MXH);
        EXPECT_DOUBLE_EQ(stages()[i].get_stopvalue<double>(), 1e-5);
    }
    // without a value the condition takes its default value
    console("editstagestop 0 iter");
    EXPECT_EQ(stages()[0].stop_condition(), STAGESTOP_ITERATIONS);
    EXPECT_EQ(stages()[1].stop_condition(), STAGESTOP_MXH);
    EXPECT_EQ(stages()[0].get_stopvalue<int>(), 1000);

    console("editdatasave 0 time 1e-12");
    EXPECT_EQ(stages()[0].dsave_type(), DATASAVE_TIME);
    EXPECT_DOUBLE_EQ(stages()[0].get_dsavevalue<double>(), 1e-12);
    EXPECT_NE(stages()[1].dsave_type(), DATASAVE_TIME);
}

TEST_F(CommandTest, InvalidStageEntriesAreReported)
{
    const std::string before_type = std::to_string(stages()[0].stage_type());
    const int before_stop = stages()[0].stop_condition(), before_save = stages()[0].dsave_type();
    const std::string before_stop_value = stages()[0].get_stopvalue_string();
    struct Case {
        const char* line;
        std::string error;
        bool help = true;
    };
    const Case cases[] = {
        // a misspelt name: the nearest names of its table, and where they are listed
        {"addstage Hxyzz", "ERROR : Incorrect name. Info : \"Hxyzz\" is no stage type; did you mean Hxyz? stages lists them."},
        {"setstage Hxyz_seqq",
         "ERROR : Incorrect name. Info : \"Hxyz_seqq\" is no stage type; did you mean Hxyz_seq? stages lists them."},
        {"setstage nomesh_Relax", "ERROR : Incorrect name. Info : \"nomesh_Relax\" is no stage type; stages lists them."},
        {"setstage Hxyz extra", "ERROR : Parameters mismatch. Info : one field too many: \"extra\""},
        {"editstage 3 Relax", "ERROR : Parameter out of bounds. Info : Stage index 3, stages 0 to 0"},
        {"editstagevalue 2 1", "ERROR : Parameter out of bounds. Info : Stage index 2, stages 0 to 0"},
        {"editstagestop 0 never", "ERROR : Incorrect name. Info : \"never\" is no stop condition; stages lists them."},
        {"editstagestop 0 itr 5", "ERROR : Incorrect name. Info : \"itr\" is no stop condition; did you mean iter? stages lists them."},
        // a count of iterations is a whole number in range, in decimal notation
        {"editstagestop 0 iter 2.5",
         "ERROR : Parameters mismatch. Info : \"2.5\" is not a whole number: iter takes a whole number of iterations", false},
        {"editstagestop 0 iter -2147483649", "ERROR : Parameters mismatch. Info : \"-2147483649\" is beyond the range of a whole "
                                            "number here: iter takes a whole number of iterations", false},
        {"editstagestop 0 iter 0x10", "ERROR : Parameters mismatch. Info : \"0x10\" is not a number (a whole number is written in "
                                      "decimal digits: 16, -3, 1e3): iter takes a whole number of iterations", false},
        {"editdatasave 0 iter 0.5",
         "ERROR : Parameters mismatch. Info : \"0.5\" is not a whole number: iter takes a whole number of iterations", false},
        // the operation's name is left out where a reason is given
        {"editstagestop 0 mxh -1", "ERROR : Parameter out of bounds. Info : the stop threshold -1 can never be reached", false},
        {"editstagestop 4 iter", "ERROR : Parameter out of bounds. Info : Stage index 4, stages 0 to 0"},
        {"editdatasave 0 sometimes 1", "ERROR : Incorrect name. Info : \"sometimes\" is no save condition; stages lists them."},
        {"delstage -2", "ERROR : Parameter out of bounds. Info : Parameter 0, Min : -1 to Max : N/A"},
        {"editstagestop",
         "ERROR : Parameters mismatch. Info : editstagestop needs its fields: index stoptype (stopvalue); ?editstagestop shows its help"},
    };
    for (const Case& c : cases) {
        // with the print flag: help (for a line that fits no form) and the error; the client
        // receives the error alone
        std::string printed;
        EXPECT_EQ(script(std::string(">") + c.line, &printed), Strings{c.error}) << c.line;
        EXPECT_EQ(printed.find("USAGE : ") != std::string::npos, c.help) << c.line;
        // and without the print flag the client still learns it
        EXPECT_EQ(script(std::string("*") + c.line), Strings{c.error}) << c.line;
    }
    EXPECT_EQ(stages().size(), 1);
    EXPECT_EQ(std::to_string(stages()[0].stage_type()), before_type);
    EXPECT_EQ(stages()[0].stop_condition(), before_stop);
    EXPECT_EQ(stages()[0].get_stopvalue_string(), before_stop_value);
    EXPECT_EQ(stages()[0].dsave_type(), before_save);
}

TEST_F(CommandTest, FileStageWithoutValuesKeepsTheOperationsRecord)
{
    console("setstage Hfile");
    const Strings returned = script("*editstagevalue 0 nothere.txt");
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].rfind("ERROR : Could not open file. Info : ", 0), 0u) << returned[0];

    // the stage has no values yet: a new stop value says so again
    const Strings stop = script("*editstagestop 0 time 2e-9");
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].rfind("ERROR : Could not open file.", 0), 0u) << stop[0];

    std::ofstream(dir / "H.txt") << "0\t0\t0\t0\n2e-9\t10\t20\t30\n4e-9\t20\t40\t60\n";
    EXPECT_EQ(script("*editstagevalue 0 H.txt"), Strings{});
    EXPECT_EQ(stages()[0].get_value<DBL3>(1), DBL3(10, 20, 30));
}

// A stage value whose parts list their components with blanks reads as those vectors, units
// included; a text the stage's value kind has no form for (a part with two numbers, a missing
// part, a count of two numbers) is refused with the value error and the value stays as it was.
TEST_F(CommandTest, StageValuePartsWithBlanksReadAsTheirNumbers)
{
    console("setstage Hxyz_seq");
    console("addstage T_seq");
    struct Case {
        int stage;
        const char* text;
        bool accepted;
        DBL3 first, last;  // the values at steps 0 and 10 (temperatures in x)
    };
    const Case cases[] = {
        {0, "1 0 0; 0 1 0; 10", true, DBL3(1, 0, 0), DBL3(0, 1, 0)},
        {0, "100 kA/m 0 0; 0 0 -1 kA/m; 10", true, DBL3(1e5, 0, 0), DBL3(0, 0, -1e3)},
        {0, "1 0 0 0 1 0 10", true, DBL3(1, 0, 0), DBL3(0, 1, 0)},
        {0, "1 0; 0 1 0; 10", false, {}, {}},
        {0, "1 0 0; 0 1 0", false, {}, {}},
        {0, "1 0 0; 0 1 0; 1 0", false, {}, {}},
        {1, "0; 300 K; 10", true, DBL3(0), DBL3(300)},
        {1, "1 0; 300; 10", false, {}, {}},
    };
    for (const Case& c : cases) {
        // a known value first, which a refused text must leave in place
        console("editstagevalue " + std::to_string(c.stage) + (c.stage == 0 ? " 1, 2, 3; 4, 5, 6; 10" : " 5; 50; 10"));
        const Strings returned = script("*editstagevalue " + std::to_string(c.stage) + " " + c.text);
        const DBL3 first = c.accepted ? c.first : (c.stage == 0 ? DBL3(1, 2, 3) : DBL3(5));
        const DBL3 last = c.accepted ? c.last : (c.stage == 0 ? DBL3(4, 5, 6) : DBL3(50));
        if (c.accepted) EXPECT_EQ(returned, Strings{}) << c.text;
        else {
            ASSERT_EQ(returned.size(), 1u) << c.text;
            EXPECT_EQ(returned[0].rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_INCORRECTVALUE), 0), 0u) << returned[0];
        }
        if (c.stage == 0) {
            EXPECT_EQ(stages()[0].get_value<DBL3>(0), first) << c.text;
            EXPECT_EQ(stages()[0].get_value<DBL3>(10), last) << c.text;
        }
        else {
            EXPECT_DOUBLE_EQ(stages()[1].get_value<double>(0), first.x) << c.text;
            EXPECT_DOUBLE_EQ(stages()[1].get_value<double>(10), last.x) << c.text;
        }
    }
}
