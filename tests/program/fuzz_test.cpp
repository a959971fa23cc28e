// Hostile and careless input, drawn from a fixed seed over the whole command table: the program
// takes a few thousand such lines typed at a terminal and through the script server without a
// crash or a sanitizer report, and answers every line that starts no run within 10 s.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "commands/CommandTable.h"
#include "simulation/Simulation.h"
#include "program_test_support.h"
#include "services/protected/scoped_env.h"
#include "services/scriptserver/script_test_support.h"

using namespace programtest;

namespace {

constexpr unsigned FUZZ_SEED = 44;
constexpr int TYPED_LINES = 2000;
constexpr int SERVER_LINES = 1500;
constexpr auto REPLY_LIMIT = std::chrono::seconds(10);

// Commands the fuzzing leaves out: those that start a run or a program, or open a document.
// Through the server also those that move, lock or stop it. The commands that reach the web host
// are fuzzed only in a build without one (each then says that nothing was sent).
const std::vector<std::string> never = {"run", "benchtime", "newinstance", "manual"};
const std::vector<std::string> not_by_server = {"scriptserver", "serverport", "serverpassword"};
// At the terminal the server is not started either: a running server keeps the program serving
// after the end of its input.
const std::vector<std::string> not_typed = {"scriptserver"};
const std::vector<std::string> reach_the_host = {"checkupdates", "versionupdate", "updatemdb", "requestmdbsync"};

// Words a careless or hostile user types: numbers at and past every limit, names of things that
// exist and do not, units, separators, control characters, bytes that are no UTF-8, relative
// file names in the working folder. No number from 1e-7 to 1 (a length in metres within the mesh
// bounds that would ask for a mesh or super-mesh of gigabytes): the program refuses such a size
// as out of memory, which a sanitizer build cannot take (its operator new aborts).
const std::vector<std::string> words = {
    "0", "3", "7", "-2", "-3", "16", "2147483647", "-2147483648", "4294967296", "99999999999999999999", "1e308", "-1e308",
    "1e-300", "nan", "-nan", "inf", "-inf", "5e-9", "2e-8", "4e-8", "1e-7", "-0", "1e5", "permalloy", "m1",
    "nosuchmesh", "Ms", "A", "Ku", "alpha", "exchange", "demag", "zeeman", "aniuni", "transport", "heat", "LLG", "sLLG",
    "RK4", "RKF45", "Relax", "Hxyz", "Hxyz_seq", "V", "T", "iter", "time", "mxh", "<M>", "Ha", "x", "y", "z", "a", "k", "_",
    "%iter%", "f.ovf", "sim", "out.txt", "img", "sub/dir/file", "C:\\data\\x", "bin", "text", "equation", "Ss", "t*2",
    "sin(t", "(", ")", "[", "]", ",", ";", "3, 7, 16", "3; 7; 16", "0 0 0 4e-8 4e-8 5e-9", "5nm", "10kA/m", "1GHz", "-", "--",
    "*", ">", "~", "?", "#", "a\tb", "a\rb", "\xc3\xa9t\xc3\xa9", "\xff\xfe", "\x01", std::string(300, 'w'),
    // the transport, heat and atomistic solvers, data processing and fits, images and video, the
    // materials database and the updates
    "elC", "thermK", "cT", "Q", "mu_s", "SOTfield", "STfield", "roughness", "melastic", "LLGStatic", "sLLB", "<Jc>", "<V>",
    "heat_dT", "300", "1000", "1e10", "-x", "-z", "0 0 0 2e-8 2e-8 5e-9", "img.png", "%time%", "py", "TavikMDB.txt",
    "/dev/zero", "check", "download", "install", "rollback",
    // numbers a whole-number or on/off field does not take, and bin counts past any memory
    "0.5", "2.5", "1e9", "on", "off", "yes",
};

// Lines that reach the refusals of the fields directly: histograms of more bins than memory
// holds, on/off and whole-number fields given other numbers, fields too many and misspelt mesh
// names before the file name of a save. Each is refused and changes nothing.
const std::vector<std::string> targeted = {
    "dp_histogram 0 1 1 1 1 2000000000 0 0",
    "dp_histogram permalloy 0 1 1 1 1 2147483647 0 1e6",
    "dp_anghistogram 0 1 1 1 1 0 0 1 2000000000 0 0",
    "dp_thavhistogram 0 1 1 1 1 2147483647 0 0",
    "gpukernels 2",
    "gpukernels 0.5",
    "multiconvolution -1",
    "iterupdate 2.5",
    "iterupdate 1e5",
    "dp_clear 2.5",
    "dp_load f.txt 0 1.5",
    "setangle 90 0 5",
    "iterupdate 5 6",
    "saveovf2 permaloy text f.ovf",
    "saveovf2mag permaloy n bin4 f.ovf",
    "run 5",
    "stop 1",
    "reset x",
    "computefields 7",
    "clearmovingmesh 0",
    "mesh 1",
    "editstagevalue 0 garbage words",
    "savemeshimage ms1.png (1, 2, 3)",
    "setcurrent abc",
    "savemeshimage nosub/ms1.png",
};

class LineFuzzer {
    std::mt19937 rng{FUZZ_SEED};
    std::vector<std::string> commands;

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    const std::string& any(const std::vector<std::string>& list) { return list[below(list.size())]; }

public:
    enum Channel { TYPED, BY_SERVER };

    explicit LineFuzzer(Channel channel)
    {
        const bool by_server = channel == BY_SERVER;
        vector_key<CommandSpec> table;
        BuildCommandTable(table);
        const bool host = !Simulation::BuildWebSetting(0).empty();
        auto in = [](const std::vector<std::string>& list, const std::string& name) {
            return std::find(list.begin(), list.end(), name) != list.end();
        };
        auto left_out = [&](const std::string& name) {
            return name.empty() || in(never, name) || in(by_server ? not_by_server : not_typed, name) ||
                   (host && in(reach_the_host, name));
        };
        for (int i = 0; i < table.size(); i++)
            if (!left_out(table.get_key_from_index(i))) commands.push_back(table.get_key_from_index(i));
    }

    size_t command_count() const { return commands.size(); }

    // One line: every command in turn (so all of them are met), with a random prefix and up to
    // six random arguments; buffercommand and runcommbuffer get commands of the same choice.
    std::string line(int index)
    {
        static const std::vector<std::string> prefixes = {"", "", ">", "*", "~", "?"};
        const std::string& command = commands[index % commands.size()];
        std::string text = any(prefixes) + command;
        if (command == "buffercommand") text += " " + any(commands);
        const size_t count = below(7);
        for (size_t i = 0; i < count; i++) text += (below(8) == 0 ? "  " : " ") + any(words);
        return text;
    }
};

// A line as a test message shows it: control bytes as \xNN.
std::string shown(const std::string& line)
{
    std::string text;
    for (unsigned char c : line) {
        if (c >= 0x20 && c < 0x7f) text += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

std::string tail_of(const std::string& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }

// The output around a sanitizer report: the lines that led to it, then the report.
std::string around_report(const std::string& output)
{
    const size_t at = output.find("Sanitizer");
    if (at == std::string::npos) return std::string();
    const size_t begin = output.rfind("\n> ", at > 3000 ? at - 3000 : 0);
    return output.substr(begin == std::string::npos ? 0 : begin, 5000);
}

bool sanitizer_report(const std::string& output)
{
    return output.find("AddressSanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos ||
           output.find("LeakSanitizer") != std::string::npos;
}

// The program with a pseudo-terminal in raw mode as its input and its output into a file.
struct TerminalProgram {
    pid_t pid = -1;
    int master = -1;
    // a second descriptor of the terminal, through which the unread input is counted
    int reader = -1;

    bool start(const fs::path& output_file, const fs::path& working_folder)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const char* name = ptsname(master);
        if (!name) return false;
        const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        reader = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || reader < 0) return false;
        termios mode {};
        tcgetattr(terminal, &mode);
        cfmakeraw(&mode);
        tcsetattr(terminal, TCSANOW, &mode);
        const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, terminal, 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
        std::string path = program();
        char* argv[] = {path.data(), nullptr};
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(terminal);
        close(out);
        return rc == 0;
    }
    // Waits until the program has read all that was written (it then runs the lines it holds),
    // then closes the terminal: its next read ends its input. False when it ended before.
    bool hang_up_when_read()
    {
        bool read_all = false;
        for (;;) {
            int unread = 0;
            if (ioctl(reader, FIONREAD, &unread) != 0 || waitpid(pid, nullptr, WNOHANG) != 0) break;
            if (unread == 0) {
                read_all = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(reader);
        close(master);
        reader = master = -1;
        return read_all;
    }
    // the exit status; -1 when it did not exit normally or (then ended) within the limit
    int wait_for_exit(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) return -1;
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~TerminalProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (reader >= 0) close(reader);
        if (master >= 0) close(master);
    }
};

class FuzzTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("fuzz");
    ScopedEnv env;

    void SetUp() override
    {
        use_user_folders_in(env, dir);
        // a huge allocation that a line asks for is refused as out of memory, not reported
        env.set("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=0");
        fs::create_directories(dir / "work");
    }
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

// Lines typed at a terminal go on after a failed one (a piped batch would end at its first), so
// every line meets the program. The terminal is a pseudo-terminal in raw mode: the bytes arrive
// as they were written.
TEST_F(FuzzTest, EveryCommandTypedAtATerminal)
{
    LineFuzzer fuzzer(LineFuzzer::TYPED);
    ASSERT_GT(fuzzer.command_count(), 250u);
    std::string input;
    for (const std::string& line : targeted) input += line + "\n";
    for (int i = 0; i < TYPED_LINES; i++) input += fuzzer.line(i) + "\n";

    TerminalProgram p;
    ASSERT_TRUE(p.start(dir / "out.txt", dir / "work"));
    bool all_read = false;
    // the program reads while it runs lines; the terminal holds what it has not read yet
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(p.master, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // the end of the terminal once the program has read it all
        all_read = p.hang_up_when_read();
    });
    const int status = p.wait_for_exit(std::chrono::seconds(300));
    writer.join();
    const std::string out = read_file(dir / "out.txt");
    // typed lines that fail do not change the exit status
    EXPECT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_FALSE(sanitizer_report(out)) << around_report(out);
    EXPECT_NE(out.find("All threads stopped. Clean-up..."), std::string::npos);
    // every line reached the program
    EXPECT_TRUE(all_read);
}

TEST_F(FuzzTest, EveryCommandThroughTheServer)
{
    LineFuzzer fuzzer(LineFuzzer::BY_SERVER);
    const int port = free_port();
    env.set("TAVIK_SERVER_PASSWORD", "fz");
    Program p;
    ASSERT_TRUE(p.start({std::to_string(port), "-1", "back"}, dir / "out.txt", dir / "work"));
    env.set("TAVIK_SERVER_PASSWORD", nullptr);
    ScriptClient client;
    ASSERT_TRUE(wait_until([&] { return client.connect(port); }));
    client.prefix = "fz";

    auto slowest = std::chrono::steady_clock::duration::zero();
    std::string slowest_line;
    const int lines = SERVER_LINES + static_cast<int>(targeted.size());
    for (int i = 0; i < lines; i++) {
        const std::string line = i < static_cast<int>(targeted.size()) ? targeted[i] : fuzzer.line(i - static_cast<int>(targeted.size()));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.send(line)) << line;
        // every line gets a reply (what is left of a long one is read below or with the next)
        const std::string reply = client.read(1);
        ASSERT_EQ(reply.size(), 1u) << i << ": " << shown(line) << "\n" << tail_of(read_file(dir / "out.txt"));
        const auto took = std::chrono::steady_clock::now() - sent;
        if (took > slowest) {
            slowest = took;
            slowest_line = shown(line);
        }
        char rest[65536];
        while (platform::wait_readable(client.fd.get(), -1, 0) == 1 && recv(client.fd.get(), rest, sizeof(rest), 0) > 0) {}
    }
    EXPECT_LT(slowest, REPLY_LIMIT) << slowest_line;

    client.fd.close();
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(), 0);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_FALSE(sanitizer_report(out)) << around_report(out);
}
