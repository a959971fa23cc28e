#include "stage_test_support.h"

using stagetest::StageTest;

TEST_F(StageTest, FileStageSamplesAtItsStopValue)
{
    write("H.txt", "t\tHx\tHy\tHz\n0\t0\t0\t0\n1e-9\t10\t20\t30\n2e-9\t20\t40\t60\n4e-9\t40\t80\t120\n");
    int i = add(STAGE_HFILE);
    EXPECT_EQ(stage(i).file_stage_status().error_code, ERRCODE_FILE_OPEN);
    EXPECT_FALSE(sim->EditStageValue(i, "H.txt"));
    const StageConfig& s = stage(i);
    EXPECT_EQ(s.get_value_string(), "H.txt");
    EXPECT_EQ(s.get_stage_steps(), 3);
    EXPECT_EQ(s.get_value<DBL3>(3), DBL3(30, 60, 90));
    EXPECT_DOUBLE_EQ(s.get_value<double>(1), 10.0);
    // outside the samples: zero
    EXPECT_EQ(s.get_value<DBL3>(4), DBL3());
    EXPECT_EQ(s.get_value<DBL3>(-1), DBL3());

    // a new stop value resamples the file
    EXPECT_FALSE(sim->EditStageStop(i, STAGESTOP_TIME, "2ns"));
    EXPECT_EQ(stage(i).get_stage_steps(), 1);
    EXPECT_EQ(stage(i).get_value<DBL3>(1), DBL3(20, 40, 60));
    // the command leaves the stop value alone without a text; the record's own text setter
    // reloads with the stop value as it is
    write("H.txt", "0\t1\t1\t1\n4e-9\t1\t1\t1\n");
    sim->EditStageStop(i, STAGESTOP_TIME, "");
    EXPECT_EQ(stage(i).get_value<DBL3>(0), DBL3(0, 0, 0));
    stage(i).set_stopvalue_from_text("");
    EXPECT_EQ(stage(i).get_value<DBL3>(0), DBL3(1, 1, 1));
    EXPECT_EQ(stage(i).get_stage_steps(), 1);
}

TEST_F(StageTest, FileStageWithoutSamplesIsReported)
{
    write("T.txt", "0\t300\n1e-9\t310\n");
    int i = add(STAGE_TFILE, "m1");

    ErrorRecord missing = sim->EditStageValue(i, "nothere.txt");
    EXPECT_EQ(missing.error_code, ERRCODE_FILE_OPEN);
    EXPECT_NE(missing.info().find("Simulation::EditStageValue"), std::string::npos);
    // the stage takes the new text all the same, and applies nothing it does not have
    EXPECT_EQ(stage(i).get_value_string(), "nothere.txt");
    EXPECT_EQ(stage(i).get_stage_steps(), -1);
    EXPECT_DOUBLE_EQ(stage(i).get_value<double>(0), 0.0);

    EXPECT_FALSE(sim->EditStageValue(i, "T.txt"));
    EXPECT_EQ(stage(i).get_stage_steps(), 0);
    EXPECT_DOUBLE_EQ(stage(i).get_value<double>(0), 300.0);

    // a span shorter than one step cannot be sampled: refused, and the stage keeps its samples
    // and the stop time they were sampled at
    ErrorRecord too_long = sim->EditStageStop(i, STAGESTOP_TIME, "2ns");
    EXPECT_EQ(too_long.error_code, ERRCODE_FILE_LOAD);
    EXPECT_NE(too_long.info().find("span less than one step"), std::string::npos) << too_long.info();
    EXPECT_DOUBLE_EQ(stage(i).get_stopvalue<double>(), 1e-9);
    EXPECT_DOUBLE_EQ(stage(i).get_value<double>(0), 300.0);
    EXPECT_FALSE(stage(i).file_stage_status());

    // a file that cannot be read in place of the one sampled: refused, the stage as it was
    write("text.txt", "time, value\nnone here\n");
    ErrorRecord unreadable = sim->EditStageValue(i, "text.txt");
    EXPECT_EQ(unreadable.error_code, ERRCODE_FILE_LOAD);
    EXPECT_NE(unreadable.info().find("text.txt\" holds no line of numbers"), std::string::npos) << unreadable.info();
    EXPECT_EQ(stage(i).get_value_string(), "T.txt");
    EXPECT_EQ(stage(i).get_stage_steps(), 0);
    EXPECT_DOUBLE_EQ(stage(i).get_value<double>(0), 300.0);
}

TEST_F(StageTest, FileStageTakesAPathWithAFolderAsItIs)
{
    // a file outside the working folder, named by its absolute path
    const std::filesystem::path elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere / "T.txt", std::ios::binary) << "0\t300\n1e-9\t310\n2e-9\t320\n";
    std::ofstream(elsewhere / "H.txt", std::ios::binary) << "0\t1\t2\t3\n1e-9\t4\t5\t6\n";
    const int t = add(STAGE_TFILE, "m1");
    const int h = add(STAGE_HFILE);

    const std::string path_t = (elsewhere / "T.txt").string(), path_h = (elsewhere / "H.txt").string();
    EXPECT_FALSE(sim->EditStageValue(t, path_t));
    EXPECT_FALSE(sim->EditStageValue(h, path_h));
    EXPECT_EQ(stage(t).get_value_string(), path_t);
    // 2 ns sampled every 1 ns (the stop value): two steps
    EXPECT_EQ(stage(t).get_stage_steps(), 1);
    EXPECT_DOUBLE_EQ(stage(t).get_value<double>(1), 310.0);
    EXPECT_EQ(stage(h).get_stage_steps(), 0);
    EXPECT_EQ(stage(h).get_value<DBL3>(0), DBL3(1, 2, 3));
    EXPECT_FALSE(stage(t).file_stage_status());

    // a missing file named by a path is still told apart from one that cannot be read
    EXPECT_EQ(sim->EditStageValue(t, (elsewhere / "none.txt").string()).error_code, ERRCODE_FILE_OPEN);
    std::ofstream(elsewhere / "text.txt", std::ios::binary) << "no numbers\n";
    EXPECT_EQ(sim->EditStageValue(t, (elsewhere / "text.txt").string()).error_code, ERRCODE_FILE_LOAD);
}
