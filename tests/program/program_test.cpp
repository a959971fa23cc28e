// The tavik program as a user starts it: batch input and its exit status, bad arguments, the
// shutdown signal, the password kept out of the argument memory, a new instance, command files
// run as a batch job runs them, and the thread count the job's environment gives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "platform/Files.h"
#include "platform/Process.h"
#include "services/protected/scoped_env.h"
#include "services/scriptserver/script_test_support.h"
#include "program_test_support.h"

using namespace programtest;

namespace {

// The user's folders in a fresh temporary folder, for this process and the programs it starts.
class ProgramTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("program");
    ScopedEnv env;

    void SetUp() override
    {
        use_user_folders_in(env, dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // runs the program with the input; its exit status and output
    std::pair<int, std::string> run(const std::vector<std::string>& arguments, const std::string& input)
    {
        Program p;
        EXPECT_TRUE(p.start(arguments, dir / "out.txt"));
        p.write_input(input);
        const int status = p.wait();
        return {status, read_file(dir / "out.txt")};
    }
};

} // namespace

TEST_F(ProgramTest, PipedLinesRunInOrderWithoutEscapeBytes)
{
    auto [status, out] = run({}, "iterupdate 7\n*iterupdate\n");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("Tavik v3.4 CUDA 8 SP\n", 0), 0u) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    // echoed in order, then the orderly shutdown
    const size_t first = out.find("> iterupdate 7\n"), second = out.find("> *iterupdate\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(out.find("All threads stopped. Clean-up..."), std::string::npos);
}

TEST_F(ProgramTest, ExitStatusOfBatchLinesAndArguments)
{
    std::ofstream(dir / "failing.txt") << "iterupdate 5\nnosuchcommand\n";
    std::ofstream(dir / "good.txt") << "# a comment\n\niterupdate 5\r\n";
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        int status;
    } cases[] = {
        {{}, "nosuchcommand\n", 1},
        {{}, "iterupdate 3\neditstagestop\n", 1},   // a parameter mismatch is a failure
        {{}, "pbc\nstages\niterupdate 3\n", 0},      // a command alone that prints its listing is none
        {{}, "setangle abc 0\n", 1},                 // nor is a word where a number belongs read as 0
        // a run whose modules cannot be initialised (a convolution of 10^15 cells) fails its line
        {{}, "addmodule supermesh sdemag\nncommon 100000 100000 100000\nmulticonvolution 1\nrun\niterupdate 2\n", 1},
        // so does a run that stops on an error (a step that cannot be made without magnetisation)
        {{}, "setparam permalloy Ms 0\neditstagestop 0 iter 300\nrun\niterupdate 2\n", 1},
        {{}, "editstagestop 0 iter 30\nrun\niterupdate 2\n", 0},
        // a field equation that does not compile, or gives one component for three, stops the run
        {{}, "addstage Hequation\neditstagevalue 1 sin(t, 0, 0\neditstagestop 0 iter 2\nrun\niterupdate 2\n", 1},
        {{}, "addstage Hequation\neditstagevalue 1 1e5*t\neditstagestop 0 iter 2\nrun\niterupdate 2\n", 1},
        {{}, "addstage Hequation\neditstagevalue 1 1e5*t, 0, 0\neditstagestop 0 iter 2\neditstagestop 1 iter 4\nrun\niterupdate 2\n", 0},
        // and one whose data rows could not be written
        {{}, "savedatafile /proc/no_such_data.txt\neditdatasave 0 iter 10\neditstagestop 0 iter 30\nrun\niterupdate 2\n", 1},
        {{}, "iterupdate", 0},                    // a last line without its line end still runs
        {{"--commands", (dir / "failing.txt").string()}, "", 1},
        {{"--commands", (dir / "good.txt").string()}, "iterupdate 4\n", 0},
        {{"--commands", (dir / "missing.txt").string()}, "", 2},
        {{"0"}, "", 2},
        {{"65536"}, "", 2},
        {{"12ab"}, "", 2},
        {{"1600", "2x"}, "", 2},
        {{"1600", "1", "back", "pw", "extra"}, "", 2},
        {{"--no-such-option"}, "", 2},
        {{"--commands"}, "", 2},
    };
    for (const auto& c : cases) {
        auto [status, out] = run(c.arguments, c.input);
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        EXPECT_EQ(status, c.status) << shown << "/" << c.input << "\n" << out;
    }
}

TEST_F(ProgramTest, EchoHidesPasswords)
{
    // (a refused line ends the batch, so each refused line runs alone)
    const struct {
        const char* input;
        const char* secret;
        const char* echo;
        int status;
    } cases[] = {
        {"serverpassword top secret\n", "secret", "> serverpassword ****", 0},
        {"buffercommand serverpassword top3\n", "top3", "> buffercommand serverpassword ****", 1},
        {"newinstance 0 -1 top2\n", "top2", "> newinstance 0 -1 ****", 1}, // refused: port 0
    };
    for (const auto& c : cases) {
        auto [status, out] = run({}, c.input);
        EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
        EXPECT_NE(out.find(c.echo), std::string::npos) << out;
        EXPECT_EQ(status, c.status) << out;
    }
}

TEST_F(ProgramTest, SigtermEndsAServingProgramInOrderAndTheArgumentPasswordIsBlanked)
{
    const int port = free_port();
    Program p;
    ASSERT_TRUE(p.start({std::to_string(port), "-1", "front", "argsecret"}, dir / "out.txt"));
    ScriptClient client;
    ASSERT_TRUE(wait_until([&] { return client.connect(port); }));
    // no password was configured, so the one given is the password of this run
    EXPECT_EQ(client.round_trip("argsecret*iterupdate", 4), "\t100");
    EXPECT_EQ(cmdline_of(p.pid).find("argsecret"), std::string::npos);

    // a run in progress (one that never stops by itself) is stopped in order; the status tells
    // that the signal cut it short
    EXPECT_EQ(client.round_trip("argsecreteditstagestop 0 nostop", 1), "\t");
    EXPECT_EQ(client.round_trip("argsecretrun", 1), "\t");
    ASSERT_TRUE(wait_until([&] { return client.round_trip("argsecret*isrunning", 2) == "\t1"; }));
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(), 128 + SIGTERM);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("visible to every user"), std::string::npos) << out;
    EXPECT_NE(out.find("Shutting down..."), std::string::npos) << out;
    EXPECT_NE(out.find("All threads stopped. Clean-up..."), std::string::npos) << out;
}

// A command that runs for hours (the demagnetising kernels of a thousand images along every
// axis) does not hide the shutdown signals: the first is answered at once with what follows, a
// second ends the program at once with 128 + the signal.
TEST_F(ProgramTest, ASecondSignalEndsALongCommandAtOnce)
{
    std::ofstream(dir / "long.txt") << "pbc permalloy x 1000\npbc permalloy y 1000\npbc permalloy z 1000\ncomputefields\n";
    Program p;
    ASSERT_TRUE(p.start({(dir / "long.txt").string()}, dir / "out.txt"));
    auto printed = [&](const char* text) { return read_file(dir / "out.txt").find(text) != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return printed("> computefields"); })) << read_file(dir / "out.txt");
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    ASSERT_TRUE(wait_until([&] { return printed("a second signal ends it at once"); })) << read_file(dir / "out.txt");
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

TEST_F(ProgramTest, NewInstanceServesOnItsPortWithThePasswordOutOfItsArguments)
{
    const int port = free_port();
    // (no password configured here, so the one it is given is the instance's password)
    auto [status, out] = run({}, "newinstance " + std::to_string(port) + " -1 pw42x\n");
    EXPECT_EQ(status, 0) << out;

    // the instance outlives the program that started it (its own session)
    const fs::path log = dir / "Documents" / "Tavik Data" / ("instance_" + std::to_string(port) + ".log");
    ScriptClient client;
    ASSERT_TRUE(wait_until([&] { return client.connect(port); })) << read_file(log);
    EXPECT_EQ(client.round_trip("pw42x*iterupdate", 4), "\t100");

    // find it by its arguments: port, device, "back", and no password
    long pid = -1;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = cmdline_of(std::stol(name));
        if (cmdline == program() + '\0' + std::to_string(port) + '\0' + "-1" + '\0' + "back" + '\0') pid = std::stol(name);
    }
    ASSERT_GT(pid, 0);
    // the password is in neither its arguments nor (wiped once read) its environment memory
    EXPECT_EQ(cmdline_of(pid).find("pw42x"), std::string::npos);
    EXPECT_EQ(read_file("/proc/" + std::to_string(pid) + "/environ").find("pw42x"), std::string::npos);
    EXPECT_NE(read_file(log).find("Tavik v3.4 CUDA 8 SP"), std::string::npos);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(wait_until([&] { return refuses(port); }));
}

TEST_F(ProgramTest, StartedProcessGetsItsEnvironmentAndOutputFile)
{
    // what a new instance is given: variables set and removed, no input, output into a file
    env.set("TAVIK_TEST_REMOVED", "gone");
    env.set("TAVIK_TEST_REPLACED", "old");
    platform::ProcessOptions options;
    options.set_environment = {{"TAVIK_TEST_REPLACED", "new value"}, {"TAVIK_TEST_SET", "pw"}};
    options.remove_environment = {"TAVIK_TEST_REMOVED"};
    options.output_file = (dir / "env.log").string();
    options.new_session = true;
    std::string reason;
    const long pid = platform::start_process("env", {}, options, reason);
    ASSERT_GT(pid, 0) << reason;
    ASSERT_TRUE(wait_until([&] { return read_file(dir / "env.log").find("TAVIK_TEST_SET=pw\n") != std::string::npos; }));
    const std::string out = read_file(dir / "env.log");
    EXPECT_NE(out.find("TAVIK_TEST_REPLACED=new value\n"), std::string::npos);
    EXPECT_EQ(out.find("TAVIK_TEST_REPLACED=old"), std::string::npos);
    EXPECT_EQ(out.find("TAVIK_TEST_REMOVED"), std::string::npos);
    EXPECT_EQ(ModeOf(dir / "env.log"), 0600);

    EXPECT_LT(platform::start_process((dir / "no_such_program").string(), {}, options, reason), 0);
    EXPECT_NE(reason.find("no_such_program"), std::string::npos);
}

// The password in the environment, none stored: a background instance answers only the
// messages that begin with it.
TEST_F(ProgramTest, EnvironmentPasswordIsTheRunPassword)
{
    const int port = free_port();
    env.set("TAVIK_SERVER_PASSWORD", "x");
    Program p;
    ASSERT_TRUE(p.start({std::to_string(port), "-1", "back"}, dir / "out.txt"));
    env.set("TAVIK_SERVER_PASSWORD", nullptr);
    ScriptClient client;
    ASSERT_TRUE(wait_until([&] { return client.connect(port); }));
    // dropped without a reply: the next reply is that of the line with the password
    ASSERT_TRUE(client.send("*iterupdate 5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.round_trip("x*iterupdate", 4), "\t100");
    EXPECT_FALSE(fs::exists(ScriptServer::PasswordFileFor(port)));
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(), 0);
}

// A background instance whose port stays taken gives up after 10 s with status 1 and the reason
// in its log; newinstance, waiting for it, reports that as its failure.
TEST_F(ProgramTest, NewInstanceThatCannotListenIsReported)
{
    const int port = free_port();
    std::string reason;
    platform::UniqueFd taken = platform::open_tcp_listener(port, true, 1, reason);
    ASSERT_TRUE(taken.valid()) << reason;

    auto [status, out] = run({}, "newinstance " + std::to_string(port) + "\n");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("newinstance: the instance for port " + std::to_string(port) + " ended with status 1"), std::string::npos)
        << out;
    const fs::path log = dir / "Documents" / "Tavik Data" / ("instance_" + std::to_string(port) + ".log");
    EXPECT_NE(read_file(log).find("Address already in use"), std::string::npos) << read_file(log);
    EXPECT_NE(out.find("Address already in use"), std::string::npos) << out;
}

namespace {

// the lines of a text
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

// Command files run as a batch job runs them: the exit status, what ran, and what went to
// standard output and standard error.
TEST_F(ProgramTest, CommandFilesAsBatchJobs)
{
    std::ofstream(dir / "good.txt") << "# relax settings\niterupdate 5\n*iterupdate\n";
    std::ofstream(dir / "fails3.txt") << "iterupdate 5\niterupdate 6\nsetode LLGstatic SDesc\niterupdate 7\nrun\n";
    const std::string good = (dir / "good.txt").string(), fails3 = (dir / "fails3.txt").string();
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::vector<std::string> in_output, not_in_output, in_errors;
    } cases[] = {
        // "tavik FILE" runs the file and ends: standard input is not read
        {{good}, "iterupdate 9\n", 0, {"> iterupdate 5", "> *iterupdate", "All threads stopped."}, {"> iterupdate 9"}, {}},
        // the first failing line ends the batch: nothing after it runs, not even a run
        {{fails3}, "", 1, {"> iterupdate 6", "> setode LLGstatic SDesc"}, {"> iterupdate 7", "> run"},
         {"line 3: setode LLGstatic SDesc\n", "ERROR : "}},
        {{"--commands", fails3}, "iterupdate 9\n", 1, {"> setode LLGstatic SDesc"}, {"> iterupdate 7", "> iterupdate 9"},
         {"line 3: setode LLGstatic SDesc\n"}},
        // lines piped in
        {{}, "iterupdate 5\nnosuchcommand\niterupdate 7\n", 1, {"> nosuchcommand"}, {"> iterupdate 7"},
         {"line 2: nosuchcommand\n", "ERROR : Command not recognized."}},
        {{(dir / "missing.txt").string()}, "", 2, {}, {"Tavik v"}, {"missing.txt is neither a port number", "No such file"}},
        {{"--version"}, "iterupdate 9\n", 0, {"Tavik v3.4 CUDA 8 SP\n"}, {"Console activated", "> iterupdate 9"}, {}},
    };
    // (a program that ends without reading its input closes the pipe under the writer)
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (const auto& c : cases) {
        Program p;
        ASSERT_TRUE(p.start(c.arguments, dir / "out.txt", {}, dir / "err.txt"));
        p.offer_input(c.input);
        const int status = p.wait();
        const std::string out = read_file(dir / "out.txt"), err = read_file(dir / "err.txt");
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        EXPECT_EQ(status, c.status) << shown << "\n" << out << "\n--- errors:\n" << err;
        for (const auto& text : c.in_output) EXPECT_TRUE(contains(out, text)) << shown << ": " << text << "\n" << out;
        for (const auto& text : c.not_in_output) EXPECT_FALSE(contains(out, text)) << shown << ": " << text << "\n" << out;
        for (const auto& text : c.in_errors) EXPECT_TRUE(contains(err, text)) << shown << ": " << text << "\n" << err;
        // only errors and warnings go to standard error besides the output
        EXPECT_FALSE(contains(err, "Console activated")) << err;
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(ProgramTest, ALineThatDidNotDoWhatItSaysEndsTheCommandFile)
{
    // line 2 of each file is a mistake a new user makes: the file ends there with status 1, the
    // line and the refused word on standard error, and the line after it never runs
    const struct {
        std::string line, info;
    } cases[] = {
        {"setfield 24.6mT 90 0", "\"24.6mT\" is not a number in A/m"},
        {"shape_disk permaloy 40e-9 40e-9 40e-9 40e-9", "no mesh named \"permaloy\""},
        {"cellsize", ""},
        {"cellsize 1e-9 2e-9", "one field too many: \"2e-9\""},
        {"setangle 90 0 0 0", "one field too many: \"0\""},
        {"setangle 90 0 wrongmesh", "no mesh named \"wrongmesh\""},
        {"params nosuch", "no mesh named \"nosuch\""},
        {"setparam permaloy Ms 8e5", "no mesh named \"permaloy\""},
        {"editstagestop 0 mxh abc", "\"abc\" is no stop value"},
        {"iterupdate 2147483648", "\"2147483648\" is beyond the range of a whole number"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "job.txt") << "iterupdate 5\n" << c.line << "\niterupdate 7\n";
        Program p;
        ASSERT_TRUE(p.start({(dir / "job.txt").string()}, dir / "out.txt", {}, dir / "err.txt"));
        EXPECT_EQ(p.wait(), 1) << c.line;
        const std::string out = read_file(dir / "out.txt"), err = read_file(dir / "err.txt");
        EXPECT_TRUE(contains(err, "line 2: " + c.line + "\n")) << c.line << "\n" << err;
        EXPECT_TRUE(contains(err, c.info)) << c.line << "\n" << err;
        EXPECT_FALSE(contains(out, "> iterupdate 7")) << c.line << "\n" << out;
    }
}

TEST_F(ProgramTest, ABatchRunStartsNoScriptServerThatOnlyTheStartUpOptionsAskFor)
{
    // the start-up options of this user ask for the server; jobs through a pipe or from a file
    // leave it off and end at the end of their lines
    ASSERT_EQ(run({}, "startupscriptserver 1\n").first, 0);
    std::ofstream(dir / "job.txt") << "iterupdate 5\n";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {(dir / "job.txt").string()}}) {
        const auto [status, out] = run(arguments, "iterupdate 5\n");
        EXPECT_EQ(status, 0) << out;
        EXPECT_FALSE(contains(out, "Script server running")) << out;
        EXPECT_FALSE(contains(out, "Serving script clients")) << out;
    }
}

TEST_F(ProgramTest, SigtermDuringTheRunOfACommandFileKeepsItsDataAndGives143)
{
    const fs::path data = dir / "Documents" / "Tavik Data" / "Simulations" / "run.txt";
    std::ofstream(dir / "run.txt") << "savedatafile run.txt\ndiskbufferlines 1\neditstagestop 0 nostop\n"
                                      "editdatasave 0 iter 1\nrun\niterupdate 9\n";
    Program p;
    ASSERT_TRUE(p.start({(dir / "run.txt").string()}, dir / "out.txt", {}, dir / "err.txt"));
    ASSERT_TRUE(wait_until([&] { return lines_of(read_file(data)).size() >= 5; })) << read_file(dir / "out.txt");
    const size_t rows_seen = lines_of(read_file(data)).size();
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(), 128 + SIGTERM);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_TRUE(contains(out, "All threads stopped. Clean-up...")) << out;
    // the line after the run never ran, and the rows written are all there
    EXPECT_FALSE(contains(out, "> iterupdate 9")) << out;
    EXPECT_GE(lines_of(read_file(data)).size(), rows_seen);
    // one line says where the job was cut short and how far its data goes
    const std::string err = read_file(dir / "err.txt");
    EXPECT_TRUE(contains(err, "interrupted at t = ")) << err;
    EXPECT_TRUE(contains(err, "; data saved up to row ")) << err;
    EXPECT_TRUE(contains(err, "run.txt")) << err;
}

TEST_F(ProgramTest, ABatchRunWhoseDataFileIsRemovedStopsThereAndEndsItsFileWithStatus1)
{
    // a run that would never end by itself: only the loss of its data file ends it
    const fs::path data = dir / "Documents" / "Tavik Data" / "Simulations" / "lost.txt";
    std::ofstream(dir / "lost.txt") << "savedatafile lost.txt\nsetdata iter\ndiskbufferlines 1\neditstagestop 0 nostop\n"
                                       "editdatasave 0 iter 1\nrun\niterupdate 9\n";
    Program p;
    ASSERT_TRUE(p.start({(dir / "lost.txt").string()}, dir / "out.txt", {}, dir / "err.txt"));
    ASSERT_TRUE(wait_until([&] { return lines_of(read_file(data)).size() >= 5; })) << read_file(dir / "out.txt");
    fs::remove(data);
    // (the wait guards against a hang; a program still running after it is killed)
    int status = -2;
    const bool ended = wait_until([&] {
        int raw = 0;
        if (waitpid(p.pid, &raw, WNOHANG) != p.pid) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        p.pid = -1;
        return true;
    });
    ASSERT_TRUE(ended) << read_file(dir / "out.txt");
    EXPECT_EQ(status, 1);
    const std::string out = read_file(dir / "out.txt"), err = read_file(dir / "err.txt");
    EXPECT_FALSE(contains(out, "> iterupdate 9")) << out;
    EXPECT_TRUE(contains(err, "was removed or replaced while this run wrote it: the run stops here")) << err;
    EXPECT_TRUE(contains(err, "line 6: run (the run stopped on an error)")) << err;
    // no file is made again under the name
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(ProgramTest, TheLastStageEndsWithTheRowOfItsLastIteration)
{
    // a row every 10 iterations over a stage of 50: rows 0, 10, ..., 50 (no later iteration
    // saves the row of the last one)
    const fs::path data = dir / "Documents" / "Tavik Data" / "Simulations" / "rows.txt";
    std::ofstream(dir / "rows.txt") << "savedatafile rows.txt\nsetdata iter\neditdatasave 0 iter 10\n"
                                       "setode LLG RK4\nsetdt 1e-13\neditstagestop 0 iter 50\nrun\n";
    Program p;
    ASSERT_TRUE(p.start({(dir / "rows.txt").string()}, dir / "out.txt", {}, dir / "err.txt"));
    ASSERT_EQ(p.wait(), 0) << read_file(dir / "out.txt") << read_file(dir / "err.txt");
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(read_file(data)))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) rows.push_back(line);
    EXPECT_EQ(rows, (std::vector<std::string>{"0", "10", "20", "30", "40", "50"})) << read_file(data);
}

TEST_F(ProgramTest, ThreadsFollowAFewerOmpNumThreadsAndTheAffinityMask)
{
    // (a program without a threads setting follows the free processors up to all it may use)
    auto threads_shown = [&] {
        auto [status, out] = run({}, "threads\n");
        EXPECT_EQ(status, 0) << out;
        for (const std::string& line : lines_of(out))
            if (line.rfind("Threads : up to ", 0) == 0) return std::stoi(line.substr(16));
        ADD_FAILURE() << out;
        return -1;
    };
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor only: no fewer OMP_NUM_THREADS nor a smaller mask to set";
    // an OMP_NUM_THREADS below the processors this test may use sets the bound
    const int fewer = std::min(3, CPU_COUNT(&all) - 1);
    env.set("OMP_NUM_THREADS", std::to_string(fewer).c_str());
    EXPECT_EQ(threads_shown(), fewer);

    // as a scheduler (or taskset -c 0,1) leaves the job two processors
    env.set("OMP_NUM_THREADS", nullptr);
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; cpu++)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), taken++;
    // the program started from this thread inherits its mask
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    const int shown = threads_shown();
    // an OMP_NUM_THREADS above the processors does not raise the bound
    env.set("OMP_NUM_THREADS", "9");
    const int shown_above = threads_shown();
    sched_setaffinity(0, sizeof(all), &all);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(shown_above, 2);
}
