// The console listings as the tavik program prints them on a text terminal: in plain output
// (standard output a file) against golden files read by eye (columns lined up, a marker before
// what is set), and on a pseudo-terminal with ANSI backgrounds for the objects.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/Files.h"
#include "services/protected/scoped_env.h"
#include "services/scriptserver/script_test_support.h"
#include "program_test_support.h"

using namespace programtest;

namespace {

// Two meshes (a magnetic one and a metal one), three stages of different types, six output data
// entries one of them boxed, a user constant; then the listings.
const char* const fixture =
    "addconductor cu 0 0 20nm 100nm 50nm 30nm\n"
    "addstage Hequation\n"
    "addstage Iequation\n"
    "deldata -1\n"
    "adddata iter\n"
    "adddata sstep\n"
    "adddata <M> permalloy\n"
    "adddata <M> permalloy 0 0 0 20nm 20nm 10nm\n"
    "adddata Ha permalloy\n"
    "equationconstants a 2.5\n";

const char* const listings = "mesh\nmodules\node\ndata\nstages\nparams permalloy\ndisplay\nsavedataflag 0\ndata\nsetdt 1e-13\node\n";

// a file beside this source file, found from the build folder the test program runs in
fs::path source_file(const std::string& name)
{
    fs::path here(__FILE__);
    if (here.is_relative()) here = fs::path(platform::program_path()).parent_path() / here;
    return here.parent_path() / name;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

// The user's folder path is shown in the data listing, and the columns after it depend on its
// length: the folder has a path of this many characters, written "<home---...>" in the golden file.
constexpr size_t homeLength = 48;

class ListingsProgramTest : public ::testing::Test {
protected:
    fs::path top = fs::path(::testing::TempDir()) / ("tavik_listings_" + std::to_string(getpid()));
    fs::path dir;
    ScopedEnv env;

    void SetUp() override
    {
        const std::string base = (top / "h").string();
        if (base.size() >= homeLength) GTEST_SKIP() << "temporary folder path too long: " << base;
        dir = base + std::string(homeLength - base.size(), 'x');
        fs::remove_all(top);
        fs::create_directories(dir);
        use_user_folders_in(env, dir);
    }
    void TearDown() override { fs::remove_all(top); }

    // the program's output from the first listing command to the shutdown, the user's folder
    // written as a placeholder of its length
    std::string listed(std::string out) const
    {
        const size_t start = out.find("> mesh\n"), end = out.find("Shutting down...");
        if (start == std::string::npos || end == std::string::npos || end < start) return "(no listings in)\n" + out;
        out = out.substr(start, end - start);
        replace_all(out, dir.string(), "<home" + std::string(homeLength - 6, '-') + ">");
        return out;
    }
};

} // namespace

TEST_F(ListingsProgramTest, PlainListingsMatchTheirGoldenFile)
{
    Program p;
    ASSERT_TRUE(p.start({}, dir / "out.txt"));
    p.write_input(std::string(fixture) + listings);
    ASSERT_EQ(p.wait(), 0) << read_file(dir / "out.txt");
    const std::string out = read_file(dir / "out.txt");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    const fs::path golden = source_file("golden/listings_plain.txt");
    ASSERT_TRUE(fs::exists(golden)) << golden;
    // (to renew the file after a deliberate change: TAVIK_WRITE_GOLDEN=1, then read it by eye)
    if (getenv("TAVIK_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << listed(out);
    EXPECT_EQ(listed(out), read_file(golden));
}

// Standard output on a pseudo-terminal, the commands through a pipe: the objects carry ANSI
// background sequences (red for a module not added, green for one added) and no state words.
TEST_F(ListingsProgramTest, PseudoTerminalListingsCarryAnsiBackgrounds)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    std::string path = program();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(slave);
    ASSERT_EQ(rc, 0);
    const std::string input = std::string(fixture) + "modules\nmesh\n";
    EXPECT_EQ(write(in[1], input.data(), input.size()), (ssize_t)input.size());
    close(in[1]);

    // read until the program has ended and its terminal side is closed (bounded: 60 s of silence)
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 60000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, (size_t)n);
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    const std::string modules = out.substr(std::min(out.find("Available modules"), out.size()));
    EXPECT_NE(modules.find(";101m aniuni "), std::string::npos) << modules;
    EXPECT_NE(modules.find(";42m demag "), std::string::npos) << modules;
    EXPECT_NE(out.find("Mesh "), std::string::npos) << out;
    EXPECT_EQ(out.find("(red)"), std::string::npos) << out;
    EXPECT_EQ(out.find("(gray)"), std::string::npos) << out;
    // the plain marker and legend are for plain output only
    EXPECT_EQ(modules.find("*demag"), std::string::npos) << modules;
    EXPECT_EQ(modules.find("(* added"), std::string::npos) << modules;
}
