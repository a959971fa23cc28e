#include "stage_test_support.h"

using stagetest::ScheduleFile;
using stagetest::StageTest;

// A schedule with one stage of every type, edited away from the defaults, saves and loads back
// to the same text; the file stages reload their files from the working folder.
TEST_F(StageTest, ScheduleSavesAndLoadsBackIdentically)
{
    write("file.txt", "0\t1\t2\t3\n1e-9\t2\t4\t6\n2e-9\t3\t6\t9\n");
    for (int i = 0; i < sim->stageTypeTable.size(); i++) add(sim->stageTypeTable.get_id_from_index(i).x, "m1");
    int i = stages().last();
    sim->EditStageStop(i, STAGESTOP_MXH_ITER, "1e-5, 300");
    sim->EditDataSave(i, DATASAVE_TIME, "1ns");
    sim->EditDataSave(1, DATASAVE_ITER, "12");
    sim->EditStageValue(2, "1.5e5, 2, 3e-3");
    int hfile = 1 + sim->stageTypeTable.get_index_from_key("Hfile");
    ASSERT_EQ(stage(hfile).stage_type(), STAGE_HFILE);
    ASSERT_EQ(stage(hfile).get_stage_steps(), 1);

    ScheduleFile file;
    const std::string saved = file.save();
    // the stage value is its text without unit followed by its type name
    EXPECT_NE(saved.find("setValue\n-100000, 0, 0; 100000, 0, 0; 100\nclass Sequence<struct VAL3<double> >\n"), std::string::npos);
    EXPECT_NE(saved.find("setValue\nfile.txt\nclass FileSequence<struct VAL3<double> >\n"), std::string::npos);

    const int count = stages().size();
    stages().clear();
    ASSERT_TRUE(file.load(saved));
    ASSERT_EQ(stages().size(), count);
    EXPECT_EQ(file.save(), saved);
    EXPECT_EQ(stage(hfile).get_stage_steps(), 1);
    EXPECT_EQ(stage(hfile).get_value<DBL3>(1), DBL3(2, 4, 6));
    EXPECT_EQ(stage(2).get_value<DBL3>(0), DBL3(1.5e5, 2, 3e-3));
    EXPECT_EQ(stage(i).get_stopvalue<DBL2>(), DBL2(1e-5, 300));

    // loaded where the file is not: the file stages hold no values and apply zero
    SimulationSharedData::directory = dir.string() + "/elsewhere/";
    stages().clear();
    ASSERT_TRUE(file.load(saved));
    EXPECT_EQ(stage(hfile).get_stage_steps(), -1);
    EXPECT_EQ(stage(hfile).get_value<DBL3>(0), DBL3());
    EXPECT_EQ(file.save(), saved);
}
