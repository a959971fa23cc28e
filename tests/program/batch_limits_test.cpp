// Command files under the limits a batch job meets: a file-size limit that a save runs into (the
// save fails as on a full disk, the program is not killed, the previous file stays whole), lines
// that hold a password but are spelt so that they are no command (the password never shows), and
// the lines of the web-host commands in a build without a host.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "program_test_support.h"
#include "services/protected/scoped_env.h"
#include "simulation/Simulation.h"

extern char** environ;

namespace batch_limits_test {

using namespace programtest;

class BatchLimitsTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("batch_limits");
    ScopedEnv env;
    // the working folder of a program started afresh
    fs::path work;

    void SetUp() override
    {
        use_user_folders_in(env, dir);
        work = dir / "Documents" / "Tavik Data" / "Simulations";
    }
    void TearDown() override { fs::remove_all(dir); }

    static bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Runs "tavik FILE" on the lines, with a limit on the size of the files it writes when
    // fileSizeLimit is not 0 (SIGXFSZ at its default action, as a job's shell leaves it). The
    // wait status; the output and the errors in out and err.
    int run(const std::string& lines, rlim_t fileSizeLimit, std::string& out, std::string& err)
    {
        std::ofstream(dir / "job.txt") << lines;
        std::string program_path = program(), file = (dir / "job.txt").string();
        char* argv[] = {program_path.data(), file.data(), nullptr};
        const int out_fd = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_fd = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = fork();
        if (pid == 0) {
            // (only what may be called between fork and exec)
            signal(SIGXFSZ, SIG_DFL);
            if (fileSizeLimit) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            execve(argv[0], argv, environ);
            _exit(127);
        }
        close(out_fd);
        close(err_fd);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        out = read_file(dir / "out.txt");
        err = read_file(dir / "err.txt");
        return status;
    }

    // the names in the working folder that hold the mark of a temporary
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work, ec))
            if (contains(e.path().filename().string(), ".saving.")) names.push_back(e.path().filename().string());
        return names;
    }
};

// Each save of a file larger than the limit fails with the save error and ends the command file
// with status 1: the program ends in order rather than by the signal, the file saved before
// comes through unchanged, and no temporary is left.
TEST_F(BatchLimitsTest, SavesPastAFileSizeLimitFailAsOnAFullDisk)
{
    // a mesh of 64000 cells: each file below is far larger than the limit, the output is not
    const rlim_t limit = 256 << 10;
    const std::string setup = "cellsize 1e-9\ndp_sequence 0 0 1 100000\n";
    const struct {
        const char* save;
        const char* file;
    } cases[] = {{"savesim big", "big.tvm"}, {"saveovf2mag m.ovf", "m.ovf"}, {"dp_save d.txt 0", "d.txt"}};

    std::string out, err;
    std::string saves;
    for (const auto& c : cases) saves += std::string(c.save) + "\n";
    int status = run(setup + saves, 0, out, err);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;

    for (const auto& c : cases) {
        const std::string before = read_file(work / c.file);
        ASSERT_GT(before.size(), size_t(limit)) << c.file;
        status = run(setup + c.save + "\niterupdate 9\n", limit, out, err);
        ASSERT_FALSE(WIFSIGNALED(status)) << c.save << ": signal " << WTERMSIG(status) << "\n" << out << err;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.save << "\n" << out << err;
        EXPECT_TRUE(contains(err, "line 3: " + std::string(c.save) + "\n")) << err;
        EXPECT_TRUE(contains(err, "Could not save file")) << c.save << "\n" << err;
        EXPECT_TRUE(contains(out, "All threads stopped. Clean-up...")) << c.save << "\n" << out;
        EXPECT_FALSE(contains(out, "> iterupdate 9")) << c.save;
        EXPECT_TRUE(read_file(work / c.file) == before) << c.save;
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.save;
    }
}

// A password line spelt in capitals is no command, so its line fails; a tab separates the fields
// as a blank does, so that line sets the password. Neither the echo nor the "line 1:" message nor
// the suggestion of the nearest command shows the password.
TEST_F(BatchLimitsTest, PasswordLinesThatAreNoCommandKeepThePasswordHidden)
{
    const struct {
        const char* line;
        const char* shown;
        bool fails;
    } cases[] = {{"serverpassword\tS3cr3t", "serverpassword\t****", false},
                 {"SERVERPASSWORD S3cr3t", "SERVERPASSWORD ****", true},
                 {"ServerPassword \t S3cr3t more", "ServerPassword \t ****", true}};
    for (const auto& c : cases) {
        std::string out, err;
        const int status = run(std::string(c.line) + "\n", 0, out, err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.fails ? 1 : 0)) << c.shown << "\n" << out << err;
        EXPECT_FALSE(contains(out + err, "S3cr3t")) << out << err;
        EXPECT_TRUE(contains(out, std::string("> ") + c.shown + "\n")) << out;
        EXPECT_EQ(contains(err, std::string("line 1: ") + c.shown + "\n"), c.fails) << err;
    }
}

// Without a web host the database exchanges fail their line with the reason at once, and the
// update check only says that nothing was sent; the next line runs or not accordingly.
TEST_F(BatchLimitsTest, WebHostLinesOfACommandFileWithoutAHost)
{
    if (!Simulation::BuildWebSetting(0).empty()) GTEST_SKIP() << "this build has a web host";
    const struct {
        const char* line;
        int status;
        const char* said;
    } cases[] = {{"updatemdb", 1, "no web host is set"},
                 {"requestmdbsync permalloy me@example.org", 1, "no web host is set"},
                 {"versionupdate download", 0, "No web host is set"}};
    for (const auto& c : cases) {
        std::string out, err;
        const int status = run(std::string(c.line) + "\niterupdate 9\n", 0, out, err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.line << "\n" << out << err;
        EXPECT_TRUE(contains(out + err, c.said)) << c.line << "\n" << out << err;
        EXPECT_EQ(contains(out, "> iterupdate 9"), c.status == 0) << c.line << "\n" << out;
    }
}

} // namespace batch_limits_test
