#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/CellThreads.h"
#include "services/ProtectedText.h"
#include "services/protected/scoped_env.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file)
{
    std::ifstream is(file, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream os(file, std::ios::binary);
    os << text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

// The seven options as one comparable value.
struct Options {
    bool check_updates, scriptserver;
    std::string port, pwd;
    int sleep_ms;
    bool log_errors;
    int threads;
    bool threads_fixed = false;
    bool operator==(const Options&) const = default;
};

Options options_of(const Simulation& sim)
{
    return {sim.start_check_updates, sim.start_scriptserver, sim.server_port, sim.server_pwd, sim.server_recv_sleep_ms, sim.log_errors, sim.OmpThreads, sim.OmpThreadsFixed};
}

void PrintTo(const Options& o, std::ostream* os)
{
    *os << "{" << o.check_updates << ", " << o.scriptserver << ", \"" << o.port << "\", pwd of " << o.pwd.size() << " chars, " << o.sleep_ms
        << ", " << o.log_errors << ", " << o.threads << (o.threads_fixed ? ", fixed" : "") << "}";
}

// "all threads": the processors of the affinity mask, or OMP_NUM_THREADS when set to fewer
const int PROCS = default_thread_count();

// the options of a simulation built without a start-up options file
const Options DEFAULTS{false, false, "1542", "", 5, true, PROCS};

// Documents, configuration, home and runtime folders all inside a fresh temporary folder; the
// display prints into a string. The options file read and written is not the one construction
// reads: a simulation built here starts no update check and no script server (their prints
// would race with the display's replacement, and a server would take a port of the machine).
class StartupOptionsTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("startup");
    fs::path file = dir / "options" / "startup.txt";
    // the file a simulation reads while it is built
    fs::path file_at_construction = dir / "Documents" / "Tavik Data" / "startup.txt";
    ScopedEnv env;
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;

    void SetUp() override
    {
        env.set("HOME", dir.c_str());
        env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
        env.set("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str());
        env.set("XDG_RUNTIME_DIR", (dir / "run").c_str());
        fs::create_directories(file.parent_path());
        fs::create_directories(file_at_construction.parent_path());
        sim = make_simulation(out);
    }
    void TearDown() override
    {
        sim.reset();
        fs::remove_all(dir);
    }

    std::unique_ptr<Simulation> make_simulation(std::ostringstream& os)
    {
        auto s = std::make_unique<Simulation>();
        s->SetDisplay(std::make_unique<TerminalDisplay>(os, false));
        s->startupOptionsFile = file.string();
        s->errorLogFile = (dir / "errorlog.txt").string();
        return s;
    }

    // loads the file into a new simulation
    // what a simulation printed besides its shutdown notices
    static std::string printed_besides_shutdown(const std::string& text)
    {
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line != "Shutting down..." && line != "All threads stopped. Clean-up...") out += line + "\n";
        return out;
    }

    Options load_fresh(std::ostringstream& os)
    {
        auto s = make_simulation(os);
        s->LoadStartupOptions();
        return options_of(*s);
    }
};

// A terminal display that holds a thread printing the notice until the test lets it go. Its
// destruction is recorded beside it, so that a print still under way in it sees that it was
// freed (and then touches nothing of it).
struct HeldPrint {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false, destroyed = false, printed_after_destroyed = false;

    // Waits until the condition holds; false after a limit that only guards against a hang.
    template <typename Condition>
    bool wait(std::unique_lock<std::mutex>& lock, Condition condition)
    {
        return changed.wait_for(lock, std::chrono::seconds(60), condition);
    }
};

class HoldingDisplay : public TerminalDisplay {
public:
    HoldingDisplay(std::ostream& os, std::shared_ptr<HeldPrint> hold_, std::string notice_)
        : TerminalDisplay(os, false), hold(std::move(hold_)), notice(std::move(notice_))
    {
    }
    ~HoldingDisplay() override
    {
        std::lock_guard<std::mutex> lock(hold->mutex);
        hold->destroyed = true;
        hold->changed.notify_all();
    }

    void PrintNotice(std::string text) override
    {
        if (text == notice) {
            const std::shared_ptr<HeldPrint> h = hold;
            std::unique_lock<std::mutex> lock(h->mutex);
            h->held = true;
            h->changed.notify_all();
            h->wait(lock, [&] { return h->released; });
            if (h->destroyed) {
                h->printed_after_destroyed = true;
                return;
            }
        }
        TerminalDisplay::PrintNotice(std::move(text));
    }

private:
    std::shared_ptr<HeldPrint> hold;
    std::string notice;
};

} // namespace

// The update check asked for by the start-up options runs on a thread of its own from
// construction on, printing as it goes: a display replaced meanwhile must stay usable for the
// print already under way in it, and the check's later prints go to the new display.
TEST_F(StartupOptionsTest, DisplayReplacedWhileTheUpdateCheckPrints)
{
    write_text(file_at_construction, "start_check_updates\n1\n");
    auto hold = std::make_shared<HeldPrint>();
    std::ostringstream first, second;
    // (this build has no web host: the check says so, then that it could not connect)
    Simulation::displayFactory = [&] {
        return std::make_unique<HoldingDisplay>(first, hold, "No web host is set in this build: nothing was sent.");
    };
    auto s = std::make_unique<Simulation>();
    Simulation::displayFactory = nullptr;
    {
        std::unique_lock<std::mutex> lock(hold->mutex);
        ASSERT_TRUE(hold->wait(lock, [&] { return hold->held; }));
    }
    s->SetDisplay(std::make_unique<TerminalDisplay>(second, false));
    {
        std::lock_guard<std::mutex> lock(hold->mutex);
        hold->released = true;
        hold->changed.notify_all();
    }
    s.reset();

    EXPECT_FALSE(hold->printed_after_destroyed);
    EXPECT_TRUE(hold->destroyed);
    EXPECT_NE(first.str().find("No web host is set in this build"), std::string::npos);
    EXPECT_NE(second.str().find("Program version update status : couldn't connect"), std::string::npos);
}

TEST_F(StartupOptionsTest, NoFileKeepsTheDefaults)
{
    EXPECT_EQ(options_of(*sim), DEFAULTS);
    sim->LoadStartupOptions();
    // no update check, no server, port 1542, no password, 5 ms, error log on, all processors
    EXPECT_EQ(options_of(*sim), DEFAULTS);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(out.str(), "");
}

TEST_F(StartupOptionsTest, ReadingTheFile)
{
    auto with = [](auto change) {
        Options o = DEFAULTS;
        change(o);
        return o;
    };
    const struct {
        const char* name;
        std::string text;
        Options expected;
        // the notice of a fixed team, when it is not the plain one
        std::string told = {};
    } cases[] = {
        // a stored count is a fixed team, 0 follows the free processors; a count above the bound is
        // cut to it and says so
        {"threads above the bound", "OmpThreads\n" + std::to_string(PROCS + 56) + "\n", with([](Options& o) {
             o.threads = PROCS;
             o.threads_fixed = true;
         }),
         "Threads: saved " + std::to_string(PROCS + 56) + " in the start-up options (" + file.string() + ") by an earlier threads command; " +
             thread_count_bound_text() + ": a fixed team of " + std::to_string(PROCS) + (PROCS == 1 ? " thread" : " threads") +
             "; threads 0 follows the free processors.\n"},
        {"threads 0 means all processors", "OmpThreads\n0\n", with([](Options& o) { o.threads = PROCS; })},
        {"negative threads become 1", "OmpThreads\n-3\n", with([](Options& o) {
             o.threads = 1;
             o.threads_fixed = true;
         })},
        {"threads within range stay", "OmpThreads\n1\n", with([](Options& o) {
             o.threads = 1;
             o.threads_fixed = true;
         })},
        {"other order, other lines between",
         "# comment\nlog_errors\n0\nunknown_key\nunknown value\nserver_recv_sleep_ms\n20\n\nserver_port\n2000\nstart_scriptserver\n1\n"
         "start_check_updates\n1\n",
         with([](Options& o) {
             o.log_errors = false;
             o.sleep_ms = 20;
             o.port = "2000";
             o.scriptserver = true;
             o.check_updates = true;
         })},
        {"a value line equal to a key is a value", "server_port\nOmpThreads\nserver_recv_sleep_ms\n7\n",
         with([](Options& o) {
             o.port = "OmpThreads";
             o.sleep_ms = 7;
         })},
        {"the last of a repeated key holds", "server_port\n1\nserver_port\n2\n", with([](Options& o) { o.port = "2"; })},
        {"a key on the last line keeps its value", "server_recv_sleep_ms\n9\nserver_port", with([](Options& o) { o.sleep_ms = 9; })},
        {"keys are whole lines, case-sensitive", "Server_Port\n1\n server_port\n2\nserver_port \n3\n", DEFAULTS},
        {"bools other than 0 and 1 keep their value", "log_errors\nno\nstart_scriptserver\n2\n", DEFAULTS},
        {"ints are the leading integer, else 0", "server_recv_sleep_ms\n12ms\nOmpThreads\nmany\n",
         with([](Options& o) {
             o.sleep_ms = 12;
             o.threads = PROCS;
         })},
        {"an empty password line is no password", "server_pwd\n\nserver_port\n3\n", with([](Options& o) { o.port = "3"; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(file, c.text);
        std::ostringstream os;
        EXPECT_EQ(load_fresh(os), c.expected);
        // a fixed team read from the file says where it comes from, once
        const std::string told = !c.told.empty()           ? c.told
                                 : c.expected.threads_fixed ? "Threads: a fixed team of " + std::to_string(c.expected.threads) +
                                                                  (c.expected.threads == 1 ? " thread" : " threads") +
                                                                  ", saved in the start-up options (" + file.string() + ")"
                                                            : "";
        const std::string printed = printed_besides_shutdown(os.str());
        if (told.empty()) EXPECT_EQ(printed, "");
        else {
            EXPECT_EQ(printed.rfind(told, 0), 0u) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
    }
}

// A saved fixed team beyond this session's bound (the processors, or OMP_NUM_THREADS when set to
// fewer) is cut to the bound and named as cut, with what set the bound; the options keep the saved
// count through other saves, until a threads command sets another.
TEST_F(StartupOptionsTest, ASavedTeamBeyondTheBoundIsCutNamedAndKept)
{
    const int processors = affinity_processor_count();
    if (processors < 3) GTEST_SKIP() << "OMP_NUM_THREADS below the processors and above 1 needs three of them";
    const std::string below = std::to_string(processors - 1), above = std::to_string(processors + 3);
    const struct {
        const char* variable;
        int saved, team;
        std::string bound;
    } cases[] = {
        {nullptr, processors + 1, processors, std::to_string(processors) + " processors"},
        {below.c_str(), processors, processors - 1, "OMP_NUM_THREADS " + below},
        {above.c_str(), processors + 2, processors, std::to_string(processors) + " processors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("OMP_NUM_THREADS ") + (c.variable ? c.variable : "not set"));
        env.set("OMP_NUM_THREADS", c.variable);
        write_text(file, "OmpThreads\n" + std::to_string(c.saved) + "\n");
        std::ostringstream os;
        auto s = make_simulation(os);
        s->LoadStartupOptions();
        EXPECT_TRUE(s->OmpThreadsFixed);
        EXPECT_EQ(s->OmpThreads, c.team);
        EXPECT_EQ(printed_besides_shutdown(os.str()),
                  "Threads: saved " + std::to_string(c.saved) + " in the start-up options (" + file.string() + ") by an earlier threads command; " +
                      c.bound + ": a fixed team of " + std::to_string(c.team) + " threads; threads 0 follows the free processors.\n");
        // another option's save keeps the saved count (a later session with more processors has it)
        s->server_recv_sleep_ms = 9;
        ASSERT_TRUE(s->SaveStartupOptions());
        EXPECT_EQ(lines_of(read_text(file)).back(), std::to_string(c.saved));
        // a threads command replaces it: all threads are 0
        s->SetThreads(c.team);
        ASSERT_TRUE(s->SaveStartupOptions());
        EXPECT_EQ(lines_of(read_text(file)).back(), "0");
    }
}

TEST_F(StartupOptionsTest, SaveWritesTheFixedLayoutPrivatelyAndReadsBack)
{
    sim->start_check_updates = true;
    sim->start_scriptserver = true;
    sim->server_port = "4242";
    // a password equal to a key name must not shift the options after it
    sim->server_pwd = "OmpThreads";
    sim->server_recv_sleep_ms = 11;
    sim->log_errors = false;
    sim->OmpThreads = PROCS;
    ASSERT_TRUE(sim->SaveStartupOptions());
    EXPECT_EQ(ModeOf(file), 0600);
    // only the file itself: the temporary file was renamed over it
    int files = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        files += entry.is_regular_file() && entry.path().filename().string().rfind(file.filename().string(), 0) == 0;
    EXPECT_EQ(files, 1);

    const std::string text = read_text(file);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::vector<std::string> expected = {"start_check_updates", "1", "start_scriptserver", "1", "server_port", "4242", "server_pwd",
                                               lines[7], "server_recv_sleep_ms", "11", "log_errors", "0", "OmpThreads",
                                               "0"}; // all processors
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(IsProtectedText(lines[7]));
    EXPECT_EQ(lines[7].find("OmpThreads"), std::string::npos);

    std::ostringstream os;
    Options read = load_fresh(os);
    EXPECT_EQ(read, (Options{true, true, "4242", "OmpThreads", 11, false, PROCS}));
    EXPECT_EQ(printed_besides_shutdown(os.str()), "");

    // a fresh nonce at each write; a thread count below the processors is written as it is
    sim->OmpThreads = 1;
    ASSERT_TRUE(sim->SaveStartupOptions());
    const auto again = lines_of(read_text(file));
    EXPECT_NE(again[7], lines[7]);
    EXPECT_EQ(again[13], PROCS == 1 ? "0" : "1");

    // no password: an empty value line
    sim->server_pwd.clear();
    ASSERT_TRUE(sim->SaveStartupOptions());
    EXPECT_EQ(lines_of(read_text(file))[7], "");
}

TEST_F(StartupOptionsTest, ClearTextPasswordIsMigratedAtOnce)
{
    write_text(file, "server_port\n5000\nserver_pwd\nhunter2\nlog_errors\n0\n");
    fs::permissions(file, fs::perms(0644));
    sim->LoadStartupOptions();

    EXPECT_EQ(sim->server_pwd, "hunter2");
    EXPECT_EQ(sim->server_port, "5000");
    EXPECT_FALSE(sim->log_errors);
    const std::string text = read_text(file);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_TRUE(IsProtectedText(lines_of(text).at(7)));
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(out.str().find("hunter2"), std::string::npos);

    // and the rewritten file gives the same options (the thread count, not in the old file,
    // is written as 0: all processors)
    Options expected = options_of(*sim);
    expected.threads = PROCS;
    std::ostringstream os;
    EXPECT_EQ(load_fresh(os), expected);
}

TEST_F(StartupOptionsTest, FileOpenToOthersIsClosedWhenRead)
{
    write_text(file, "server_port\n6000\n");
    fs::permissions(file, fs::perms(0664));
    sim->LoadStartupOptions();
    EXPECT_EQ(sim->server_port, "6000");
    EXPECT_EQ(ModeOf(file), 0600);
}

TEST_F(StartupOptionsTest, FileOfAnotherAccountGivesNoPasswordAndAWarning)
{
    sim->server_pwd = "hunter2";
    sim->server_port = "7000";
    ASSERT_TRUE(sim->SaveStartupOptions());
    const std::string written = read_text(file);

    // the same file read where the key is another one (another account, or the key lost)
    fs::remove_all(dir / "config");
    for (bool other_key : {false, true}) {
        SCOPED_TRACE(other_key ? "another key" : "no key");
        if (other_key) {
            std::string unused;
            ASSERT_TRUE(ProtectText("x", unused, ProtectedTextKeyFile()));
        }
        std::ostringstream os;
        Options read = load_fresh(os);
        EXPECT_EQ(read.pwd, "");
        EXPECT_EQ(read.port, "7000");
        EXPECT_NE(os.str().find("WARNING : The script server password"), std::string::npos);
        EXPECT_EQ(os.str().find("hunter2"), std::string::npos);
        // the file is left as it was
        EXPECT_EQ(read_text(file), written);
    }
}

TEST_F(StartupOptionsTest, FailedWriteIsReportedAndKeepsThePreviousFile)
{
    sim->server_port = "8000";
    ASSERT_TRUE(sim->SaveStartupOptions());
    const std::string before = read_text(file);

    // a password that cannot be protected is never written in the clear
    const std::string key_file = ProtectedTextKeyFile();
    fs::create_directories(fs::path(key_file).parent_path());
    write_text(key_file, "not a key");
    sim->server_pwd = "hunter2";
    sim->server_port = "9000";
    EXPECT_FALSE(sim->SaveStartupOptions());
    EXPECT_EQ(read_text(file), before);
    EXPECT_NE(out.str().find("ERROR : Could not save file. Info : Simulation::SaveStartupOptions"), std::string::npos);
    EXPECT_EQ(out.str().find("hunter2"), std::string::npos);
    EXPECT_EQ(read_text(dir / "errorlog.txt").find("hunter2"), std::string::npos);

    // a folder that does not exist
    out.str("");
    sim->server_pwd.clear();
    sim->startupOptionsFile = (dir / "missing" / "startup.txt").string();
    EXPECT_FALSE(sim->SaveStartupOptions());
    EXPECT_NE(out.str().find("ERROR : Could not save file. Info : Simulation::SaveStartupOptions > " + sim->startupOptionsFile),
              std::string::npos);
}

TEST_F(StartupOptionsTest, CreateUserFolder)
{
    const fs::path nested = dir / "Documents" / "new" / "Tavik Data" / "Simulations/";
    EXPECT_TRUE(Simulation::CreateUserFolder(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    // an existing folder is fine
    EXPECT_TRUE(Simulation::CreateUserFolder(nested.string()));
    // a path through a regular file cannot be made
    write_text(dir / "plain", "x");
    EXPECT_FALSE(Simulation::CreateUserFolder((dir / "plain" / "sub/").string()));
    EXPECT_FALSE(Simulation::CreateUserFolder(""));
}
