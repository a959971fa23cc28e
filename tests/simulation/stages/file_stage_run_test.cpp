// A temperature stage that takes its values from a file, run: each step holds the file's ramp at
// its start time; a file refused in place of a sampled one leaves the stage as it was; a
// simulation file whose stage file cannot be read says so when loaded, and no run applies a
// value the file does not hold.

#include "../commands_run/run_command_test_support.h"

using namespace commandtest;

namespace {

class FileStageRunTest : public RunCommandTest {
protected:
    void write(const std::string& name, const std::string& body) { std::ofstream(dir / name, std::ios::binary) << body; }
    void lines(const std::vector<std::string>& text)
    {
        for (const std::string& line : text)
            for (const std::string& returned : script(line)) ASSERT_NE(returned.rfind("ERROR", 0), 0u) << line << ": " << returned;
    }
    // what a "*" line returns, a single text
    std::string answer(const std::string& line)
    {
        const std::vector<std::string> returned = script("*" + line);
        return returned.size() == 1 ? returned[0] : "<" + std::to_string(returned.size()) + " texts>";
    }
    // A Tfile stage of 0.5 ps steps on the file, a row of the time and <T> at each step's end.
    void temperature_stage(const std::string& file)
    {
        lines({"setode LLG RK4", "setdt 50fs", "setstage m1 Tfile", "editstagevalue 0 " + file, "editstagestop 0 time 5e-13",
               "setdata time", "adddata m1 <T>", "editdatasave 0 step", "savedatafile rows.txt", "reset"});
    }
    // the temperature of each row
    std::vector<double> temperatures()
    {
        std::vector<double> T;
        for (const std::string& row : data_rows(dir / "rows.txt")) T.push_back(std::stod(row.substr(row.find('\t') + 1)));
        return T;
    }
    void run()
    {
        console("run");
        ASSERT_TRUE(wait_idle());
    }
};

// 400 K to 600 K over 2 ps in two straight pieces, with a line of blanks between its rows
const char* const RAMP = "0\t400\n  \n1e-12\t500\n2e-12\t600\n";

void expect_ramp(const std::vector<double>& T)
{
    const std::vector<double> ramp = {400, 450, 500, 550};
    ASSERT_EQ(T.size(), ramp.size());
    for (size_t k = 0; k < T.size(); k++) EXPECT_NEAR(T[k], ramp[k], 1e-6 * ramp[k]) << "step " << k;
}

} // namespace

TEST_F(FileStageRunTest, EachStepHoldsTheFilesRampAndARefusedFileChangesNothing)
{
    write("ramp.txt", RAMP);
    temperature_stage("ramp.txt");
    run();
    expect_ramp(temperatures());

    // files refused in place of the ramp: the error names the line, the stage keeps the ramp
    struct Case {
        const char* name;
        const char* body;
        const char* why;
    };
    const Case cases[] = {
        {"nan", "0\t400\n1e-12\tnan\n2e-12\t600\n", "line 2 of"},
        {"a value missing in the middle", "0\t400\n1e-12\n2e-12\t600\n", "line 2 of"},
        {"blank-separated numbers", "0 400\n1e-12\t500\n2e-12\t600\n", "line 1 of"},
        {"no numbers", "time\ttemperature\n", "holds no line of numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("bad.txt", c.body);
        const std::string refused = answer("editstagevalue 0 bad.txt");
        EXPECT_EQ(refused.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_LOAD), 0), 0u) << refused;
        EXPECT_NE(refused.find(c.why), std::string::npos) << refused;
    }
    // a missing file, and a stop time the ramp cannot be sampled at, alike
    EXPECT_EQ(answer("editstagevalue 0 none.txt").rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_OPEN), 0), 0u);
    EXPECT_EQ(answer("editstagestop 0 time 5e-12").rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_LOAD), 0), 0u);
    EXPECT_EQ(stages()[0].get_value_string(), "ramp.txt");
    EXPECT_DOUBLE_EQ(stages()[0].get_stopvalue<double>(), 5e-13);
    std::filesystem::remove(dir / "rows.txt");
    lines({"reset"});
    run();
    expect_ramp(temperatures());
}

TEST_F(FileStageRunTest, ALoadedStageWhoseFileCannotBeReadIsSaidAndNoRunAppliesIt)
{
    write("ramp.txt", RAMP);
    temperature_stage("ramp.txt");
    lines({"temperature 300", "savesim staged"});
    // loaded with its file: the same ramp
    lines({"loadsim staged"});
    EXPECT_EQ(stages()[0].get_stage_steps(), 3);

    std::filesystem::remove(dir / "ramp.txt");
    const std::string loaded = console("loadsim staged");
    EXPECT_NE(loaded.find("Stage 0 (Tfile) holds no values: \"" + (dir / "ramp.txt").string() + "\" cannot be opened"),
              std::string::npos)
        << loaded;
    const std::string refused = answer("run");
    EXPECT_EQ(refused.rfind("ERROR : " + ErrorReporter::error_message(ERRCODE_FILE_OPEN), 0), 0u) << refused;
    EXPECT_NE(refused.find("ramp.txt"), std::string::npos) << refused;
    ASSERT_TRUE(wait_idle());
    // no step, no row, and the temperature of the file saved (not a 0 K the file never held)
    EXPECT_EQ(iterations(), 0);
    EXPECT_TRUE(data_rows(dir / "rows.txt").empty());
    EXPECT_DOUBLE_EQ(std::stod(value("showdata <T> m1")), 300.0);

    // with its file back the stage takes it again, and runs the ramp
    write("ramp.txt", RAMP);
    lines({"editstagevalue 0 ramp.txt"});
    run();
    expect_ramp(temperatures());

    // a file stage without values later in the schedule keeps the run from starting too (its
    // file, file.txt, does not exist)
    lines({"addstage m1 Tfile", "reset"});
    const std::string later = answer("run");
    EXPECT_NE(later.find("stage 1 (Tfile) holds no values"), std::string::npos) << later;
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(iterations(), 0);
}
