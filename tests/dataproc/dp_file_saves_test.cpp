// Saving dp arrays replaces a file in one step: a save or an append that fails part-way (the file
// size limit standing in for a full disk) leaves the previous file as it was and no temporary
// file behind.

#include "dataproc/DPArrays.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dp_file_saves_test {

namespace fs = std::filesystem;

class DPFileSavesTest : public ::testing::Test {
protected:
    fs::path dir;
    DPArrays dp{10000};

    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) /
              ("dpsaves_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string read(const std::string& path)
    {
        std::ifstream is(path, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    // the names of the folder besides the given one
    std::vector<std::string> others(const std::string& kept) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != kept) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(DPFileSavesTest, SavesReplaceAndAppendsExtendThePreviousFile)
{
    dp[0] = {1, 2};
    dp[1] = {3};
    const std::string file = path("data.txt");
    ASSERT_FALSE(dp.save_arrays(file, {0, 1}, false));
    EXPECT_EQ(read(file), "1\t3\n2\t \n");
    ASSERT_FALSE(dp.save_arrays(file, {1}, true));
    EXPECT_EQ(read(file), "1\t3\n2\t \n3\n");
    ASSERT_FALSE(dp.save_array_transposed(file, 0, true));
    EXPECT_EQ(read(file), "1\t3\n2\t \n3\n1\t2\t\n");
    ASSERT_FALSE(dp.save_array_transposed(file, 1, false));
    EXPECT_EQ(read(file), "3\t\n");
    EXPECT_TRUE(others("data.txt").empty());

    // a folder that does not exist: the save error
    EXPECT_EQ(dp.save_arrays(path("no/such/data.txt"), {0}, false).error_code, ERRCODE_FILE_SAVE);
}

// Each save runs in a child process whose files may not grow past 64 KiB (writes past it fail as
// on a full disk); the previous file, smaller than that, must come through every one of them.
TEST_F(DPFileSavesTest, ASaveThatFailsPartWayLeavesThePreviousFile)
{
    const std::string file = path("data.txt");
    const std::string previous = "0.5\t7\n1.5\t8\n";
    std::ofstream(file, std::ios::binary) << previous;
    dp[0].assign(200000, 0.123456789);

    const struct {
        const char* what;
        bool transposed, append;
    } cases[] = {{"dp_save", false, false}, {"dp_saveappend", false, true}, {"dp_saveasrow", true, false},
                 {"dp_saveappendasrow", true, true}};
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, 64 << 10};
            setrlimit(RLIMIT_FSIZE, &limit);
            const ErrorRecord result =
                c.transposed ? dp.save_array_transposed(file, 0, c.append) : dp.save_arrays(file, {0}, c.append);
            _exit(result.error_code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), ERRCODE_FILE_SAVE) << c.what;
        EXPECT_EQ(read(file), previous) << c.what;
        EXPECT_TRUE(others("data.txt").empty()) << c.what;
    }
}

} // namespace dp_file_saves_test
