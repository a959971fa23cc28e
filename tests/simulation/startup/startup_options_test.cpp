#include <gtest/gtest.h>

#include <omp.h>

#include <fstream>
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
    bool operator==(const Options&) const = default;
};

Options options_of(const Simulation& sim)
{
    return {sim.start_check_updates, sim.start_scriptserver, sim.server_port, sim.server_pwd, sim.server_recv_sleep_ms, sim.log_errors, sim.OmpThreads};
}

void PrintTo(const Options& o, std::ostream* os)
{
    *os << "{" << o.check_updates << ", " << o.scriptserver << ", \"" << o.port << "\", pwd of " << o.pwd.size() << " chars, " << o.sleep_ms
        << ", " << o.log_errors << ", " << o.threads << "}";
}

// "all threads": OMP_NUM_THREADS when set, else the processors of the affinity mask
const int PROCS = default_thread_count();

// the options of a simulation built without a start-up options file
const Options DEFAULTS{false, false, "1542", "", 5, true, PROCS};

// Documents, configuration and home folders all inside a fresh temporary folder; the display
// prints into a string.
class StartupOptionsTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("startup");
    fs::path file = dir / "Documents" / "Tavik Data" / "startup.txt";
    ScopedEnv env;
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;

    void SetUp() override
    {
        env.set("HOME", dir.c_str());
        env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
        env.set("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str());
        fs::create_directories(file.parent_path());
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

} // namespace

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
    } cases[] = {
        {"threads above the processor count", "OmpThreads\n" + std::to_string(PROCS + 56) + "\n", with([](Options& o) { o.threads = PROCS; })},
        {"threads 0 means all processors", "OmpThreads\n0\n", with([](Options& o) { o.threads = PROCS; })},
        {"negative threads become 1", "OmpThreads\n-3\n", with([](Options& o) { o.threads = 1; })},
        {"threads within range stay", "OmpThreads\n1\n", with([](Options& o) { o.threads = 1; })},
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
        EXPECT_EQ(printed_besides_shutdown(os.str()), "");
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
    // only the file itself: the temporary file was renamed over it (beside the simulations folder)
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
