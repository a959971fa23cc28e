// The user's manual: built beside the program from its groff sources, holding every command of the
// command table, and found, copied and shown by the manual command.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/CommandTable.h"
#include "program_test_support.h"

namespace manual_test {

namespace fs = std::filesystem;
using namespace programtest;

const fs::path build_folder = fs::path(platform::program_path()).parent_path();
const fs::path built_manual = build_folder / "TavikManual.pdf";
// the version the program is built as (the name of its simulation files' version line, too)
const std::string manual_name = "TavikManual-v340.pdf";

// Runs a program found on PATH with the arguments; its exit status, -1 when it could not start.
int run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) {
        // (a new page begins with a form feed)
        const size_t start = line.find_first_not_of('\f');
        lines.push_back(start == std::string::npos ? std::string() : line.substr(start));
    }
    return lines;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

class ManualTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) /
              ("manual_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// The PDF exists and its text (as a reader extracts it) names every command of the table, each
// with its usage, and has the script return values of every command that returns something.
TEST_F(ManualTest, IsBuiltBesideTheProgramAndNamesEveryCommandWithItsHelp)
{
    ASSERT_TRUE(fs::is_regular_file(built_manual))
        << built_manual << " was not built: groff with gropdf (Debian package groff, scripts/setup.sh) is missing?";
    ASSERT_EQ(read_file(built_manual).substr(0, 5), "%PDF-");

    const fs::path text_file = dir / "manual.txt";
    ASSERT_EQ(run({"pdftotext", "-enc", "UTF-8", built_manual.string(), text_file.string()}), 0)
        << "pdftotext (Debian package poppler-utils, scripts/setup.sh) could not read the manual";
    const std::string text = read_file(text_file);
    const std::vector<std::string> lines = lines_of(text);

    // the chapters
    for (const char* chapter : {"1. Getting started", "2. Physics", "3. Files", "4. The script server", "5. Commands"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), chapter), lines.end()) << chapter;

    vector_key<CommandSpec> table;
    BuildCommandTable(table);
    size_t commands = 0, returning = 0;
    for (int i = 0; i < table.size(); i++) {
        const std::string name = table.get_key_from_index(i);
        if (name.empty()) continue;
        commands++;
        if (!table[name].returnValues.empty()) returning++;
        // every command heads its own entry
        EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << "no entry of " << name;
    }
    EXPECT_EQ(commands, COMMAND_TABLE_SIZE - 1u);
    // one usage per command, one line of script return values per command that returns values
    EXPECT_EQ(count_of(text, "Usage: "), commands);
    EXPECT_EQ(count_of(text, "Script return values: "), returning);
    // the console's markup is gone: no colour tags, no bold or italic tags
    EXPECT_EQ(text.find("[tc"), std::string::npos);
    EXPECT_EQ(text.find("<i>"), std::string::npos);
    EXPECT_EQ(text.find("<b>"), std::string::npos);
}

// manual, run where no desktop can show a PDF, copies the built manual into the user folder where
// it looks for it (a folder made at start, or one that lacks the manual or holds an old one) and
// prints its path and the folder of its source.
TEST_F(ManualTest, TheManualCommandPlacesTheManualWhereItLooksAndPrintsWhere)
{
    ASSERT_TRUE(fs::is_regular_file(built_manual));
    const std::string built = read_file(built_manual);
    const fs::path userFolder = dir / "Documents" / "Tavik Data";
    const fs::path placed = userFolder / manual_name;
    const fs::path empty_path = dir / "no_programs";
    fs::create_directories(empty_path);

    enum class Start { NO_USER_FOLDER, NO_MANUAL, OLD_MANUAL };
    const struct {
        const char* name;
        Start start;
        bool display;  // a display, but no opener on PATH
    } cases[] = {
        {"the program makes the user folder", Start::NO_USER_FOLDER, false},
        {"the user folder lacks the manual", Start::NO_MANUAL, false},
        {"the user folder holds an older manual", Start::OLD_MANUAL, false},
        {"a display but no program to open a PDF with", Start::NO_MANUAL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "Documents");
        ScopedEnv env;
        use_user_folders_in(env, dir);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("DISPLAY", c.display ? ":99" : nullptr);
        env.set("PATH", empty_path.c_str());
        if (c.start == Start::NO_USER_FOLDER) fs::remove_all(userFolder);
        if (c.start == Start::OLD_MANUAL) {
            { std::ofstream(placed, std::ios::binary) << "%PDF-1.4 an older manual"; }
            fs::last_write_time(placed, fs::last_write_time(built_manual) - std::chrono::hours(24));
        }

        const fs::path commands = dir / "manual.txt";
        { std::ofstream(commands) << "manual\n"; }
        Program program;
        ASSERT_TRUE(program.start({commands.string()}, dir / "out.txt"));
        EXPECT_EQ(program.wait(), 0);
        const std::string out = read_file(dir / "out.txt");

        ASSERT_TRUE(fs::is_regular_file(placed)) << out;
        EXPECT_TRUE(read_file(placed) == built) << "the user folder's manual is not the built one";
        EXPECT_NE(out.find("Manual : " + placed.string()), std::string::npos) << out;
        EXPECT_NE(out.find("Manual source (groff -ms) : " + (build_folder / "docs").string() + "/"), std::string::npos) << out;
        EXPECT_TRUE(fs::is_regular_file(build_folder / "docs" / "manual.ms"));
        EXPECT_TRUE(fs::is_regular_file(build_folder / "docs" / "commands.ms"));
    }
}

// A program that finds no manual beside itself, nor in the user folder, says where it looked and
// the line fails.
TEST_F(ManualTest, AMissingManualIsReportedWithThePathLookedFor)
{
    const fs::path copy = dir / "bin" / "tavik";
    fs::create_directories(copy.parent_path());
    std::error_code error;
    fs::create_hard_link(program(), copy, error);
    if (error) GTEST_SKIP() << "the program cannot be linked into the test folder: " << error.message();

    ScopedEnv env;
    use_user_folders_in(env, dir);
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    const fs::path commands = dir / "manual.txt";
    { std::ofstream(commands) << "manual\n"; }

    std::vector<std::string> argv_text = {copy.string(), commands.string()};
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::string text = read_file(out);
    EXPECT_NE(text.find((dir / "Documents" / "Tavik Data" / manual_name).string()), std::string::npos) << text;
    EXPECT_NE(text.find((dir / "bin" / "TavikManual.pdf").string()), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "Documents" / "Tavik Data" / manual_name));
}

} // namespace manual_test
