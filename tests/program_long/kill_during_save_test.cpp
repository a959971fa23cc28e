// A save killed at a random moment (SIGKILL, 10 times, a 256 x 256 x 64 mesh): the previous file
// loads intact every time, and the next start of the program leaves no temporary file.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "program/program_test_support.h"
#include "services/protected/scoped_env.h"

using namespace programtest;

namespace {

constexpr int KILLS = 10;
// 256 x 256 x 64 cells of the default 5 nm
const std::string MAKE_MESH = "meshrect 0 0 0 1280e-9 1280e-9 320e-9\n";

// the temporary files in a folder (of the given target only, when one is named)
std::vector<fs::path> temporaries_in(const fs::path& folder, const std::string& target = "")
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(target + ".saving.") != std::string::npos) found.push_back(entry.path());
    return found;
}

class KillDuringSave : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("killsave");
    fs::path simulations = dir / "Documents" / "Tavik Data" / "Simulations";
    ScopedEnv env;

    void SetUp() override
    {
        use_user_folders_in(env, dir);
        fs::create_directories(simulations);
    }
    void TearDown() override { fs::remove_all(dir); }

    // runs the program on the input to its end; exit status and output
    std::pair<int, std::string> run(const std::string& input)
    {
        Program p;
        EXPECT_TRUE(p.start({}, dir / "out.txt", dir));
        p.write_input(input);
        const int status = p.wait();
        return {status, read_file(dir / "out.txt")};
    }
};

} // namespace

TEST_F(KillDuringSave, ThePreviousFileSurvivesAndNoTemporaryFileOutlivesTheNextStart)
{
    auto [status, out] = run(MAKE_MESH + "savesim big\n");
    ASSERT_EQ(status, 0) << out;
    const fs::path file = simulations / "big.tvm";
    ASSERT_TRUE(fs::exists(file));
    const auto size = fs::file_size(file);
    ASSERT_GT(size, 256u * 256u * 64u * 3u * sizeof(double));

    std::mt19937 rng(44);
    // each kill comes when the temporary file holds a random part of the whole file (a point of
    // the save, not a moment in time, so the machine's speed does not decide where it falls)
    std::uniform_real_distribution<double> part(0.02, 0.98);
    int cut_off = 0;
    for (int kill_number = 0; kill_number < KILLS; kill_number++) {
        SCOPED_TRACE(kill_number);
        Program p;
        ASSERT_TRUE(p.start({}, dir / "out.txt", dir));
        p.write_input(MAKE_MESH + "savesim big\n");
        const auto at = static_cast<std::uintmax_t>(part(rng) * static_cast<double>(size));
        // the save has begun once its temporary file exists; it is far enough once the file
        // holds that part (or once it is gone: the save has ended); the start-up save of the
        // default file before it has temporaries of its own
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool begun = false;
        while (std::chrono::steady_clock::now() < limit) {
            const auto found = temporaries_in(simulations, "big.tvm");
            if (!found.empty()) {
                begun = true;
                std::error_code ec;
                const auto written = fs::file_size(found[0], ec);
                if (!ec && written >= at) break;
            }
            else if (begun)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(kill(p.pid, SIGKILL), 0);
        EXPECT_EQ(p.wait(), -1);
        cut_off += !temporaries_in(simulations, "big.tvm").empty();

        // the file is the previous one or the complete new one: it loads
        auto [loaded, text] = run("loadsim big\n*meshrect\n");
        EXPECT_EQ(loaded, 0) << text;
        EXPECT_EQ(fs::file_size(file), size);
        EXPECT_TRUE(temporaries_in(simulations).empty());
    }
    // the kills fell into the writes (not all after them)
    EXPECT_GT(cut_off, 0);
}
