// Hostile and careless input, drawn from a fixed seed over the whole command table: the program
// takes a few thousand such lines through a pipe and through the script server without a crash
// or a sanitizer report, and answers every line that starts no run within 10 s.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "commands/CommandTable.h"
#include "program_test_support.h"
#include "services/protected/scoped_env.h"
#include "services/scriptserver/script_test_support.h"

using namespace programtest;

namespace {

constexpr unsigned FUZZ_SEED = 44;
constexpr int PIPE_LINES = 2000;
constexpr int SERVER_LINES = 1500;
constexpr auto REPLY_LIMIT = std::chrono::seconds(10);

// Commands the fuzzing leaves out: those that start a run or a program, open a document or
// reach the network. Through the server also those that move, lock or stop it.
const std::vector<std::string> never = {"run",      "benchtime",     "newinstance", "manual",     "checkupdates", "versionupdate",
                                        "updatemdb", "requestmdbsync", "makevideo",   "refreshmdb"};
const std::vector<std::string> not_by_server = {"scriptserver", "serverport", "serverpassword"};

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
};

class LineFuzzer {
    std::mt19937 rng{FUZZ_SEED};
    std::vector<std::string> commands;

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    const std::string& any(const std::vector<std::string>& list) { return list[below(list.size())]; }

public:
    explicit LineFuzzer(bool by_server)
    {
        vector_key<CommandSpec> table;
        BuildCommandTable(table);
        auto left_out = [&](const std::string& name) {
            return name.empty() || std::find(never.begin(), never.end(), name) != never.end() ||
                   (by_server && std::find(not_by_server.begin(), not_by_server.end(), name) != not_by_server.end());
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

TEST_F(FuzzTest, EveryCommandThroughThePipe)
{
    LineFuzzer fuzzer(false);
    ASSERT_GT(fuzzer.command_count(), 250u);
    std::string input;
    for (int i = 0; i < PIPE_LINES; i++) input += fuzzer.line(i) + "\n";

    Program p;
    ASSERT_TRUE(p.start({}, dir / "out.txt", dir / "work"));
    // the program reads while it runs lines; the pipe holds what it has not read yet
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(p.input, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        p.close_input();
    });
    const int status = p.wait_for_exit();
    writer.join();
    const std::string out = read_file(dir / "out.txt");
    // 1: some lines failed, as they should
    EXPECT_EQ(status, 1) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_FALSE(sanitizer_report(out)) << around_report(out);
    EXPECT_NE(out.find("All threads stopped. Clean-up..."), std::string::npos);
}

TEST_F(FuzzTest, EveryCommandThroughTheServer)
{
    LineFuzzer fuzzer(true);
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
    for (int i = 0; i < SERVER_LINES; i++) {
        const std::string line = fuzzer.line(i);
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
