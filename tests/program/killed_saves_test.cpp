// The program killed while it writes a data file or a video: the previous file comes through
// whole every time, and what the killed writer left is gone after the next start. Files the
// program must not read whole (devices, FIFOs) are refused at once by the materials database.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/Image.h"
#include "program_test_support.h"
#include "services/protected/scoped_env.h"

namespace killed_saves_test {

using namespace programtest;

class KilledSavesTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("killed_saves");
    ScopedEnv env;
    // the working folder of a program started afresh
    fs::path work;
    std::mt19937 random{std::random_device{}()};

    void SetUp() override
    {
        use_user_folders_in(env, dir);
        work = dir / "Documents" / "Tavik Data" / "Simulations";
    }
    void TearDown() override { fs::remove_all(dir); }

    static bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // the names in the working folder that begin with the prefix and hold the mark of a temporary
    std::vector<std::string> temporaries(const std::string& prefix) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && contains(name, ".saving.")) names.push_back(name);
        }
        return names;
    }

    // runs the lines to the end; the exit status, the output in `out`
    int run(const std::string& lines, std::string& out)
    {
        Program p;
        EXPECT_TRUE(p.start({}, dir / "out.txt"));
        p.write_input(lines);
        const int status = p.wait();
        out = read_file(dir / "out.txt");
        return status;
    }

    // Starts the program on the lines and kills it a random moment (up to 20 ms) after its
    // temporary file of the target appeared. Whether the writer was still at work then (its
    // temporary file is still there).
    bool kill_while_writing(const std::string& lines, const std::string& target)
    {
        Program p;
        EXPECT_TRUE(p.start({}, dir / "out.txt"));
        const std::string own = target + ".saving." + std::to_string(p.pid) + ".";
        p.write_input(lines);
        // (the limit guards against a hang only)
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (temporaries(own).empty() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        kill(p.pid, SIGKILL);
        EXPECT_EQ(p.wait(), -1);
        return !temporaries(own).empty();
    }

    // After the kills: the next start removes what they left.
    void next_start_removes_temporaries(const std::string& target)
    {
        std::string out;
        EXPECT_EQ(run("iterupdate 5\n", out), 0) << out;
        EXPECT_TRUE(temporaries(target).empty()) << out;
    }
};

TEST_F(KilledSavesTest, AKilledDataSaveLeavesThePreviousFile)
{
    // two columns of 200,000 rows: a file of a few MB
    const std::string lines = "dp_sequence 0 1 1 200000\ndp_sequence 1 0.5 2.25 200000\ndp_save big 0 1\n";
    std::string out;
    ASSERT_EQ(run(lines, out), 0) << out;
    const std::string previous = read_file(work / "big.txt");
    ASSERT_GT(previous.size(), size_t(2) << 20);

    int caught = 0;
    for (int kill_number = 0; kill_number < 10; kill_number++) {
        caught += kill_while_writing(lines, "big.txt");
        ASSERT_EQ(read_file(work / "big.txt"), previous) << "after kill " << kill_number;
    }
    // (at least one kill came while the file was written)
    EXPECT_GT(caught, 0);
    next_start_removes_temporaries("big.txt");

    // an append killed part-way keeps the previous rows too: the file is the previous one, or
    // (the kill came after the append) the previous one with all the new rows
    const std::string append = "dp_sequence 0 1 1 200000\ndp_saveappend big 0\n";
    std::string rows;
    for (int i = 1; i <= 200000; i++) rows += std::to_string(i) + "\n";
    for (int kill_number = 0; kill_number < 2; kill_number++) {
        const std::string before = read_file(work / "big.txt");
        kill_while_writing(append, "big.txt");
        const std::string after = read_file(work / "big.txt");
        ASSERT_TRUE(after == before || after == before + rows)
            << "after append kill " << kill_number << ": " << after.size() << " bytes";
    }
    next_start_removes_temporaries("big.txt");
}

TEST_F(KilledSavesTest, AKilledVideoLeavesThePreviousOne)
{
    // frames of different grey levels
    fs::create_directories(work);
    const int w = 320, h = 240;
    for (int i = 0; i < 30; i++) {
        std::vector<unsigned char> rgba(size_t(w) * h * 4, static_cast<unsigned char>(i * 6));
        for (size_t k = 3; k < rgba.size(); k += 4) rgba[k] = 255;
        ASSERT_TRUE(platform::save_png_rgba((work / ("frame" + std::to_string(i) + ".png")).string(), w, h, rgba));
    }
    const std::string lines = "makevideo frame 25 5\n";
    std::string out;
    const int status = run(lines, out);
    if (contains(out, "without FFmpeg")) GTEST_SKIP() << "built without videos";
    ASSERT_EQ(status, 0) << out;
    const std::string previous = read_file(work / "frame.wmv");
    ASSERT_FALSE(previous.empty());

    int caught = 0;
    for (int kill_number = 0; kill_number < 10; kill_number++) {
        caught += kill_while_writing(lines, "frame.wmv");
        ASSERT_EQ(read_file(work / "frame.wmv"), previous) << "after kill " << kill_number;
    }
    EXPECT_GT(caught, 0);
    next_start_removes_temporaries("frame.wmv");
    // no file of the old temporary naming either
    for (const auto& e : fs::directory_iterator(work)) EXPECT_FALSE(contains(e.path().filename().string(), ".partial"));

    // a series in a folder inside the working folder: the video goes there, not into the
    // program's current folder
    fs::create_directories(work / "clips");
    for (int i = 0; i < 3; i++)
        fs::copy_file(work / ("frame" + std::to_string(i) + ".png"), work / "clips" / ("shot" + std::to_string(i) + ".png"));
    ASSERT_EQ(run("makevideo clips/shot 25 3\n", out), 0) << out;
    EXPECT_TRUE(fs::is_regular_file(work / "clips" / "shot.wmv")) << out;
    EXPECT_FALSE(fs::exists(fs::current_path() / "clips"));
}

// Lines of a command file that name devices, FIFOs and files too large for a materials database:
// each ends the file at once with status 1 and says why on standard error; the database in use
// stays as it was.
TEST_F(KilledSavesTest, TheMaterialsDatabaseRefusesFilesItMustNotReadWhole)
{
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // a sparse file larger than any database
    {
        std::ofstream(dir / "huge.txt");
    }
    fs::resize_file(dir / "huge.txt", std::uintmax_t(17) << 20);
    const fs::path database = dir / "Documents" / "Tavik Data" / "TavikMDB.txt";
    std::string out;
    ASSERT_EQ(run("iterupdate 5\n", out), 0) << out;
    const std::string before = read_file(database);
    ASSERT_FALSE(before.empty());

    const struct {
        std::string path, why;
    } cases[] = {
        {"/dev/zero", "a device"},
        {"/dev/urandom", "a device"},
        {fifo.string(), "a FIFO"},
        {(dir / "huge.txt").string(), "larger than"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "commands.txt") << "materialsdatabase " << c.path << "\nmaterialsdatabase\n";
        Program p;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.start({(dir / "commands.txt").string()}, dir / "out.txt", {}, dir / "err.txt"));
        // a program still reading (or waiting on the FIFO) after far longer than a refusal takes
        // is ended, and the case fails
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            // (the exit is looked at, not taken: the program's wait below takes it)
            siginfo_t info {};
            ended = waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p.pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(ended) << c.path << " was still being read";
        if (!ended) kill(p.pid, SIGKILL);
        EXPECT_EQ(p.wait(), ended ? 1 : -1) << c.path;
        const std::string err = read_file(dir / "err.txt");
        EXPECT_TRUE(contains(err, "line 1: materialsdatabase " + c.path)) << err;
        EXPECT_TRUE(contains(err, "ERROR : Could not load file. Info : \"" + c.path + "\" : " + c.why)) << err;
        EXPECT_EQ(read_file(database), before) << c.path;
    }
}

} // namespace killed_saves_test
