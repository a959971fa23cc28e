/*
 * Checks how the schedule of a simulation reacts to edits: adding, retyping, renaming and deleting
 * stages, and changing their value, stop condition and save condition. A new simulation already
 * holds a Relax stage at index 0, so stages added by a test start at index 1. Edits go mostly
 * through the simulation, with an index into the shared stage list, and the result is read back
 * from the stage at that index. Values are compared by type name and by text as well as by number,
 * since one stage can hold a scalar, vector, sequence, equation or file name. Refused edits are
 * checked for what they leave unchanged.
 */
#include "stage_test_support.h"

using stagetest::StageTest;

namespace {

// what a stage holds, as text
struct Holds {
    std::string value_type;
    std::string value_text;  // without unit
    int stop;
    std::string stop_type;
    std::string stop_text;
};

// Flattens a stage into type names and texts, so that one table can list expectations for values
// of different types. A stage without a value, such as Relax, gives two empty strings for it.
Holds holds(const StageConfig& s)
{
    return {s.value().get_type_name(), ValueToText(s.value()), s.stop_condition(), s.stop_value().get_type_name(),
            ValueToText(s.stop_value())};
}

// Type names are compared letter by letter, so a changed spelling fails the rows. The name of the
// string type is asked of GetTypeName instead of being spelled out here.
const std::string DOUBLE = "double", INT = "int", VEC3 = "struct VAL3<double>", TEXT = GetTypeName<std::string>();

} // namespace

TEST_F(StageTest, AddStageDefaultsForEveryType)
{
    struct Row {
        int type;
        Holds expected;
    };
    // The order of the rows matters: the unit checks at the end of this test find their stages by
    // row position.
    const Row rows[] = {
        {STAGE_RELAX, {"", "", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_HXYZ, {VEC3, "0, 0, 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_HXYZ_SEQ, {"class Sequence<struct VAL3<double> >", "-100000, 0, 0; 100000, 0, 0; 100", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_HPOLAR_SEQ, {"class SequencePolar<void>", "-100000, 90, 0; 100000, 90, 0; 100", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_HFMR, {"class CosSequence<struct VAL3<double> >", "0, 1e+06, 0; 1000, 0, 0; 20; 100", STAGESTOP_TIME, DOUBLE, "5e-11"}},
        {STAGE_V, {DOUBLE, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_V_SEQ, {"class Sequence<double>", "0; 1; 10", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_I, {DOUBLE, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_I_SEQ, {"class Sequence<double>", "0; 0.001; 10", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_T, {DOUBLE, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_T_SEQ, {"class Sequence<double>", "0; 300; 10", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_Q, {DOUBLE, "1e+19", STAGESTOP_TIME, DOUBLE, "1e-08"}},
        {STAGE_Q_SEQ, {"class Sequence<double>", "0; 1e+19; 10", STAGESTOP_TIME, DOUBLE, "1e-09"}},
        {STAGE_HEQUATION, {TEXT, "0, 0, 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_HEQUATION_SEQ, {"class StringSequence", "1: 0, 0, 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_VEQUATION, {TEXT, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_VEQUATION_SEQ, {"class StringSequence", "1: 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_IEQUATION, {TEXT, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_IEQUATION_SEQ, {"class StringSequence", "1: 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_TEQUATION, {TEXT, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_TEQUATION_SEQ, {"class StringSequence", "1: 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_QEQUATION, {TEXT, "0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_QEQUATION_SEQ, {"class StringSequence", "1: 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_HFILE, {"class FileSequence<struct VAL3<double> >", "file.txt", STAGESTOP_TIME, DOUBLE, "1e-09"}},
        {STAGE_VFILE, {"class FileSequence<double>", "file.txt", STAGESTOP_TIME, DOUBLE, "1e-09"}},
        {STAGE_IFILE, {"class FileSequence<double>", "file.txt", STAGESTOP_TIME, DOUBLE, "1e-09"}},
        {STAGE_TFILE, {"class FileSequence<double>", "file.txt", STAGESTOP_TIME, DOUBLE, "1e-09"}},
        {STAGE_QFILE, {"class FileSequence<double>", "file.txt", STAGESTOP_TIME, DOUBLE, "1e-09"}},
        {STAGE_SUNIF, {VEC3, "0, 0, 0", STAGESTOP_MXH, DOUBLE, "0.0001"}},
        {STAGE_MONTECARLO, {DOUBLE, "0.5", STAGESTOP_ITERATIONS, INT, "10000"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // The reference is taken after the add and dropped before the next one, so it does not
        // outlive a change to the list.
        const StageConfig& s = stage(add(r.type));
        Holds h = holds(s);
        EXPECT_EQ(s.stage_type(), r.type);
        EXPECT_EQ(s.stage_descriptor().unit, sim->stageTypeTable.get_by_major_id(r.type).unit);
        EXPECT_EQ(h.value_type, r.expected.value_type);
        EXPECT_EQ(h.value_text, r.expected.value_text);
        EXPECT_EQ(h.stop, r.expected.stop);
        // Time is the one stop condition in this table with a unit; field, change and iteration
        // limits are plain numbers.
        EXPECT_EQ(s.stop_descriptor().unit, r.expected.stop == STAGESTOP_TIME ? "s" : "");
        EXPECT_EQ(h.stop_type, r.expected.stop_type);
        EXPECT_EQ(h.stop_text, r.expected.stop_text);
        EXPECT_EQ(s.dsave_type(), DATASAVE_NONE);
        EXPECT_FALSE(s.dsave_value().holds_value());
        // The helper passes "m1" for every row, so an empty name here shows that the meshless type
        // dropped it.
        EXPECT_EQ(s.get_meshname(), s.is_meshless() ? "" : "m1");
    }
    // The 30 rows plus the Relax stage the simulation started with.
    EXPECT_EQ(stages().size(), 31);

    // units on the console
    EXPECT_EQ(stage(1 + 1).get_value_string(), "0A/m, 0A/m, 0A/m");
    // Row 13 is STAGE_HEQUATION, whose value is text and is shown without a unit.
    EXPECT_EQ(stage(1 + 13).get_value_string(), "0, 0, 0");
    // Row 4 is STAGE_HFMR. The fields are scaled, so 1e+06 becomes 1MA/m and 1000 becomes 1kA/m,
    // while the two counts 20 and 100 stay bare.
    EXPECT_EQ(stage(1 + 4).get_value_string(), "0A/m, 1MA/m, 0A/m; 1kA/m, 0A/m, 0A/m; 20; 100");
}

TEST_F(StageTest, MeshlessTypesCarryNoMeshName)
{
    EXPECT_EQ(stage(add(STAGE_V, "m1")).get_meshname(), "");
    EXPECT_EQ(stage(add(STAGE_T, "m1")).get_meshname(), "m1");
    // Naming a mesh later has no effect on a meshless stage either; stage 1 is the STAGE_V added
    // above.
    stage(1).set_meshname("m2");
    EXPECT_EQ(stage(1).get_meshname(), "");
    // the first stage of a new simulation is Relax, which names no mesh
    EXPECT_EQ(stage(0).stage_type(), STAGE_RELAX);
    EXPECT_EQ(stage(0).get_meshname(), "");
}

TEST_F(StageTest, IdsWithoutStageTypeAddNothing)
{
    for (int id : {-1, 7, 8, 11, 12, 34, 1000}) sim->AddStage(id, "m1");
    EXPECT_EQ(stages().size(), 1);
    // Retyping to an id without a stage type must leave the present stage alone, not replace it
    // with a default one.
    sim->SetStageType(0, 7, "m1");
    EXPECT_EQ(stage(0).stage_type(), STAGE_RELAX);
}

TEST_F(StageTest, SetStageTypeKeepsOrResets)
{
    int i = add(STAGE_T_SEQ, "m1");
    // A stage behind the edited one shows later that a change of type replaces in place and shifts
    // nothing.
    add(STAGE_HXYZ, "m1");
    // Value, stop and save settings all differ from the defaults of STAGE_T_SEQ (0; 300; 10, a
    // 1e-4 threshold, no saving), so settings that were kept can be told from settings that were
    // reset.
    sim->EditStageValue(i, "10; 20; 5");
    sim->EditStageStop(i, STAGESTOP_TIME, "2ns");
    sim->EditDataSave(i, DATASAVE_STEP, "");

    // the same type: only the mesh name changes
    sim->SetStageType(i, STAGE_T_SEQ, "m2");
    EXPECT_EQ(stage(i).get_meshname(), "m2");
    EXPECT_EQ(ValueToText(stage(i).value()), "10; 20; 5");
    EXPECT_EQ(stage(i).stop_condition(), STAGESTOP_TIME);
    EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 2e-9);
    EXPECT_EQ(stage(i).dsave_type(), DATASAVE_STEP);

    // another type: a default stage of it, in the same place
    sim->SetStageType(i, STAGE_Q, "m3");
    ASSERT_EQ(stages().size(), 3);
    EXPECT_EQ(stage(i).stage_type(), STAGE_Q);
    EXPECT_EQ(stage(i).get_meshname(), "m3");
    // These are the defaults of STAGE_Q, 1e+19 and a stop after 1e-8 s; the 2 ns stop and the step
    // saving set above are gone.
    EXPECT_EQ(ValueToText(stage(i).value()), "1e+19");
    EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 1e-8);
    EXPECT_EQ(stage(i).dsave_type(), DATASAVE_NONE);
    EXPECT_EQ(stage(i + 1).stage_type(), STAGE_HXYZ);

    // past the last stage: appended
    sim->SetStageType(10, STAGE_V, "m1");
    // Index 10 leaves no gap: with three stages present the new one lands at index 3.
    ASSERT_EQ(stages().size(), 4);
    EXPECT_EQ(stage(3).stage_type(), STAGE_V);
}

TEST_F(StageTest, StopAndSaveConditionDefaults)
{
    struct Stop {
        int condition;
        std::string type, text;
    };
    // Defaults of the conditions themselves, which can differ from those a stage type starts with:
    // an iteration stop begins at 1000 here, but a new Monte Carlo stage has 10000. The paired
    // conditions hold a threshold and an iteration count in one value.
    const Stop stops[] = {
        {STAGESTOP_NONE, "", ""},
        {STAGESTOP_ITERATIONS, INT, "1000"},
        {STAGESTOP_MXH, DOUBLE, "0.0001"},
        {STAGESTOP_TIME, DOUBLE, "1e-08"},
        {STAGESTOP_DMDT, DOUBLE, "1e-05"},
        {STAGESTOP_MXH_ITER, "struct VAL2<double>", "0.0001, 10000"},
        {STAGESTOP_DMDT_ITER, "struct VAL2<double>", "1e-05, 10000"},
    };
    int i = add(STAGE_HXYZ);
    for (const Stop& s : stops) {
        sim->SetStageStopCondition(i, s.condition);
        EXPECT_EQ(stage(i).stop_condition(), s.condition);
        EXPECT_EQ(stage(i).stop_value().holds_value(), !s.type.empty());
        if (!s.type.empty()) {
            EXPECT_EQ(stage(i).stop_value().get_type_name(), s.type);
        }
        EXPECT_EQ(ValueToText(stage(i).stop_value()), s.text);
    }
    // An unknown condition and an index past the last stage are both ignored, so the stage keeps
    // the condition from the last pass of the loop.
    sim->SetStageStopCondition(i, 9);
    sim->SetStageStopCondition(5, STAGESTOP_MXH);
    EXPECT_EQ(stage(i).stop_condition(), STAGESTOP_DMDT_ITER);

    // An empty text selects the save condition and leaves its default interval, 1e-9 s for time
    // and 100 for iterations.
    sim->EditDataSave(i, DATASAVE_TIME, "");
    EXPECT_EQ(stage(i).dsave_descriptor().unit, "s");
    EXPECT_EQ(stage(i).dsave_value().get_type_name(), DOUBLE);
    EXPECT_DOUBLE_EQ(stage(i).get_dsavevalue<double>(), 1e-9);
    // Going from time to iterations also changes the stored type from double to int, so the old
    // interval cannot carry over.
    sim->EditDataSave(i, DATASAVE_ITER, "");
    EXPECT_EQ(stage(i).dsave_value().get_type_name(), INT);
    EXPECT_EQ(stage(i).get_dsavevalue<int>(), 100);
    sim->EditDataSave(i, DATASAVE_ITER, "250");
    EXPECT_EQ(stage(i).get_dsavevalue<int>(), 250);
    for (int none : {DATASAVE_STEP, DATASAVE_STAGE, DATASAVE_NONE}) {
        // Time saving is set first to give the stage an interval; otherwise the check below could
        // not tell a cleared value from one that was never there.
        sim->SetStageDataSaveCondition(i, DATASAVE_TIME);
        sim->SetStageDataSaveCondition(i, none);
        EXPECT_EQ(stage(i).dsave_type(), none);
        EXPECT_FALSE(stage(i).dsave_value().holds_value());
    }
    sim->SetStageDataSaveCondition(i, 5);
    EXPECT_EQ(stage(i).dsave_type(), DATASAVE_NONE);
}

TEST_F(StageTest, EditStageStopChangesOnlyWhatItIsGiven)
{
    int i = add(STAGE_HXYZ);
    // The stage already stops on this condition, so an empty text changes nothing and the 1e-4
    // default stays.
    sim->EditStageStop(i, STAGESTOP_MXH, "");
    EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 1e-4);
    sim->EditStageStop(i, STAGESTOP_MXH, "3e-5");
    EXPECT_EQ(stage(i).stop_condition(), STAGESTOP_MXH);
    EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 3e-5);
    // a new condition takes its default, then the text in the condition's unit
    sim->EditStageStop(i, STAGESTOP_TIME, "5ps");
    EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 5e-12);
    EXPECT_EQ(stage(i).get_stopvalue_string(), "5ps");
    // The pair is stored as two doubles, so the iteration count 500 is read back as a
    // floating-point number.
    sim->EditStageStop(i, STAGESTOP_MXH_ITER, "1e-3, 500");
    EXPECT_EQ(stage(i).get_stopvalue<DBL2>(), DBL2(1e-3, 500));
}

// |mxh| and |dm/dt| are never negative, so a stage waiting for one below a negative threshold
// would run for ever; a negative save interval has no meaning. Both are refused and leave the
// stage as it was, its condition included.
TEST_F(StageTest, ThresholdsNoRunReachesAreRefused)
{
    int i = add(STAGE_HXYZ);
    // A successful edit returns a result that tests false. These two settings are the state each
    // refused edit below must leave behind, so the test stops if they cannot be made.
    ASSERT_FALSE(sim->EditStageStop(i, STAGESTOP_TIME, "5ps"));
    ASSERT_FALSE(sim->EditDataSave(i, DATASAVE_ITER, "250"));
    struct Stop {
        int condition;
        const char* text;
    };
    // All four conditions differ from the time stop the stage holds, so a refusal that had already
    // switched the condition would show. In the pairs the count of 500 is valid and the threshold
    // alone is negative.
    for (const Stop& s : {Stop{STAGESTOP_MXH, "-1e-4"}, Stop{STAGESTOP_DMDT, "-1"}, Stop{STAGESTOP_MXH_ITER, "-1e-4, 500"},
                          Stop{STAGESTOP_DMDT_ITER, "-1e-5, 500"}}) {
        EXPECT_EQ(sim->EditStageStop(i, s.condition, s.text), ERRCODE_OUTOFBOUNDS) << s.text;
        EXPECT_EQ(stage(i).stop_condition(), STAGESTOP_TIME) << s.text;
        EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 5e-12) << s.text;
    }
    // The first pass keeps the save type and the second would change it; either way the 250
    // iterations must survive.
    for (int save : {DATASAVE_ITER, DATASAVE_TIME}) {
        EXPECT_EQ(sim->EditDataSave(i, save, "-1"), ERRCODE_OUTOFBOUNDS) << save;
        EXPECT_EQ(stage(i).dsave_type(), DATASAVE_ITER);
        EXPECT_EQ(stage(i).get_dsavevalue<int>(), 250);
    }
    // zero is a threshold a run may reach, and an interval the run handles
    EXPECT_FALSE(sim->EditStageStop(i, STAGESTOP_MXH, "0"));
    EXPECT_FALSE(sim->EditDataSave(i, DATASAVE_TIME, "0"));
}

TEST_F(StageTest, EquationStagesFollowTheFormOfTheText)
{
    // The stages on both sides reveal whether a conversion in the middle moves, drops or
    // duplicates anything.
    int before = add(STAGE_V);
    int i = add(STAGE_HEQUATION, "m1");
    int after = add(STAGE_T);
    sim->EditStageStop(i, STAGESTOP_TIME, "3ns");
    sim->EditDataSave(i, DATASAVE_ITER, "7");

    // The colon makes this a sequence, so the single-equation stage becomes STAGE_HEQUATION_SEQ,
    // keeping its place, mesh, stop and save settings.
    EXPECT_FALSE(sim->EditStageValue(i, "5: 1e5*sin(t), 0, 0"));
    ASSERT_EQ(stages().size(), 4);
    EXPECT_EQ(stage(before).stage_type(), STAGE_V);
    EXPECT_EQ(stage(after).stage_type(), STAGE_T);
    const StageConfig& seq = stage(i);
    EXPECT_EQ(seq.stage_type(), STAGE_HEQUATION_SEQ);
    EXPECT_EQ(seq.get_meshname(), "m1");
    EXPECT_EQ(seq.stop_condition(), STAGESTOP_TIME);
    EXPECT_DOUBLE_EQ(seq.get_stopvalue<double>(), 3e-9);
    EXPECT_EQ(seq.dsave_type(), DATASAVE_ITER);
    EXPECT_EQ(seq.get_dsavevalue<int>(), 7);
    // The number before the colon is one more than the steps reported: 5 gives 4 here, and 3 gives
    // 2 below.
    EXPECT_EQ(seq.get_stage_steps(), 4);
    // The text after the colon is kept as typed, its leading space included.
    EXPECT_EQ(seq.get_value<std::string>(3), " 1e5*sin(t), 0, 0");

    // the same form edits in place
    sim->EditStageValue(i, "3: t");
    EXPECT_EQ(stage(i).stage_type(), STAGE_HEQUATION_SEQ);
    EXPECT_EQ(stage(i).get_stage_steps(), 2);

    // a text without ":" turns a sequence back into a single equation
    int t = add(STAGE_TEQUATION_SEQ, "m2");
    // An iteration stop differs from the default 1e-4 threshold, so finding 20 after the
    // conversion proves that it was carried over.
    sim->EditStageStop(t, STAGESTOP_ITERATIONS, "20");
    sim->EditStageValue(t, "300 + 10*t");
    EXPECT_EQ(stage(t).stage_type(), STAGE_TEQUATION);
    EXPECT_EQ(stage(t).get_value<std::string>(0), "300 + 10*t");
    EXPECT_EQ(stage(t).get_stopvalue<int>(), 20);
    EXPECT_EQ(stage(t).get_meshname(), "m2");
    // Relax, the three stages from the start of the test and this one: the conversions replaced
    // stages and added none.
    EXPECT_EQ(stages().size(), 5);

    // texts saved one per line refuse line breaks and NUL, leaving the stage as it was
    for (std::string bad : {std::string("1: t\n0"), std::string("t\r"), std::string("t\0x", 3)}) {
        EXPECT_EQ(sim->EditStageValue(t, bad).error_code, ERRCODE_INCORRECTSTRING);
        EXPECT_EQ(stage(t).get_value<std::string>(0), "300 + 10*t");
    }
    int file = add(STAGE_VFILE);
    EXPECT_EQ(sim->EditStageValue(file, "a\nb.txt").error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_EQ(stage(file).get_value_string(), "file.txt");

    // a meshless equation stage stays meshless
    int v = add(STAGE_VEQUATION);
    sim->EditStageValue(v, "2: 0.1*t");
    EXPECT_EQ(stage(v).stage_type(), STAGE_VEQUATION_SEQ);
    EXPECT_EQ(stage(v).get_meshname(), "");
}

TEST_F(StageTest, PlainValuesKeepTheirKindAndUnit)
{
    int h = add(STAGE_HXYZ);
    sim->EditStageValue(h, "1kA/m, 2kA/m, 3kA/m");
    EXPECT_EQ(stage(h).value().get_type_name(), VEC3);
    EXPECT_EQ(stage(h).get_value<DBL3>(0), DBL3(1e3, 2e3, 3e3));

    int t = add(STAGE_T_SEQ);
    // Four steps from 0 to 100 are 25 apart, so step 1 is 0 + 1 * 100 / 4 = 25. Unlike in equation
    // sequences, the last number is the step count itself.
    sim->EditStageValue(t, "0K; 100K; 4");
    EXPECT_DOUBLE_EQ(stage(t).get_value<double>(1), 25.0);
    EXPECT_EQ(stage(t).get_stage_steps(), 4);
    // a field count that fits no form is refused: the value error, and the value stays
    EXPECT_EQ(sim->EditStageValue(t, "1; 2").error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(ValueToText(stage(t).value()), "0; 100; 4");

    // Relax holds no value and ignores a value text
    sim->EditStageValue(0, "5");
    EXPECT_FALSE(stage(0).value().holds_value());
    EXPECT_EQ(stage(0).get_value_string(), "");
    EXPECT_EQ(stage(0).get_stage_steps(), 0);
    // Asking a stage without a value for a number gives zero.
    EXPECT_DOUBLE_EQ(stage(0).get_value<double>(0), 0.0);
}

TEST_F(StageTest, RenameTouchesOnlyThatMeshesStages)
{
    int a = add(STAGE_HXYZ, "old");
    int b = add(STAGE_T, "other");
    // A voltage stage drops the mesh name when added, so the rename finds nothing to match in it.
    int c = add(STAGE_V, "old");
    int d = add(STAGE_Q, "old");
    sim->RenameMeshInStages("old", "new");
    EXPECT_EQ(stage(a).get_meshname(), "new");
    EXPECT_EQ(stage(b).get_meshname(), "other");
    EXPECT_EQ(stage(c).get_meshname(), "");
    EXPECT_EQ(stage(d).get_meshname(), "new");
    EXPECT_EQ(stage(0).get_meshname(), "");
    // renaming the empty name does not give meshless stages a name
    sim->RenameMeshInStages("", "x");
    EXPECT_EQ(stage(c).get_meshname(), "");
}

TEST_F(StageTest, DeleteStage)
{
    add(STAGE_HXYZ);
    add(STAGE_T);
    // With three stages the valid indices are 0 to 2; deleting outside them does nothing.
    sim->DeleteStage(5);
    sim->DeleteStage(-1);
    EXPECT_EQ(stages().size(), 3);
    sim->DeleteStage(1);
    ASSERT_EQ(stages().size(), 2);
    // The temperature stage moved from index 2 to 1, so indices taken before a deletion may no
    // longer fit.
    EXPECT_EQ(stage(1).stage_type(), STAGE_T);
}

TEST_F(StageTest, CopiesAreIndependent)
{
    int i = add(STAGE_HXYZ_SEQ);
    // Covers copy construction first and assignment further down; in both cases a later edit of
    // one stage must not reach the other through a shared value.
    StageConfig copy = stage(i);
    copy.set_value_from_text("1, 1, 1; 2, 2, 2; 3");
    copy.set_meshname("elsewhere");
    EXPECT_EQ(ValueToText(stage(i).value()), "-100000, 0, 0; 100000, 0, 0; 100");
    EXPECT_EQ(stage(i).get_meshname(), "m1");
    StageConfig assigned;
    assigned = copy;
    // The source is edited after the assignment, so the checks below would fail if both still used
    // one value.
    copy.set_value_from_text("0, 0, 0; 0, 0, 0; 1");
    EXPECT_EQ(ValueToText(assigned.value()), "1, 1, 1; 2, 2, 2; 3");
    EXPECT_EQ(assigned.get_meshname(), "elsewhere");
}

TEST_F(StageTest, SavedClassesMatchTheSchema)
{
    // An empty text means that the members registered for saving agree with the schema of that
    // name.
    EXPECT_EQ(StageConfig().schema_mismatch("StageConfig"), "");
    EXPECT_EQ(StageDescriptor().schema_mismatch("StageDescriptor"), "");
    EXPECT_EQ(StageStopDescriptor().schema_mismatch("StageStopDescriptor"), "");
    EXPECT_EQ(DataSaveDescriptor().schema_mismatch("DataSaveDescriptor"), "");
    EXPECT_EQ(DatumConfig().schema_mismatch("DatumConfig"), "");
    // a copy registers its own members
    StageConfig copy(stage(0));
    EXPECT_EQ(copy.schema_mismatch("StageConfig"), "");
}
