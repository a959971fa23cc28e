// The script server driven by a client over loopback against a real simulation: commands run as
// console lines and return their values, the server's commands act on it, the start rule.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Tick.h"
#include "services/protected/scoped_env.h"
#include "services/scriptserver/script_test_support.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const fs::path& file)
{
    std::ifstream is(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

// A simulation whose user folders lie in a fresh temporary folder, printing into a string.
class SimulationServerTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("simserver");
    fs::path options_file = dir / "Documents" / "Tavik Data" / "startup.txt";
    ScopedEnv env;
    std::ostringstream out;
    std::unique_ptr<Simulation> sim;

    void SetUp() override
    {
        env.set("HOME", dir.c_str());
        env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
        env.set("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str());
        env.set("XDG_RUNTIME_DIR", (dir / "run").c_str());
        fs::create_directories(options_file.parent_path());
        sim = make_simulation("", "");
    }
    void TearDown() override
    {
        sim.reset();
        fs::remove_all(dir);
    }

    std::unique_ptr<Simulation> make_simulation(const std::string& port, const std::string& password)
    {
        auto s = std::make_unique<Simulation>(340, port, password);
        s->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        s->startupOptionsFile = options_file.string();
        s->errorLogFile = (dir / "errorlog.txt").string();
        return s;
    }

    // starts the server of sim on a free port; the port
    int start_server()
    {
        const int port = free_port();
        sim->server_port = std::to_string(port);
        sim->ScriptServerControl(true);
        EXPECT_TRUE(wait_until([&] { return sim->ScriptServerListeningPort() == port; }));
        return port;
    }
};

} // namespace

TEST_F(SimulationServerTest, NoSocketUntilStartedThenCommandsRunAndReturn)
{
    EXPECT_FALSE(sim->IsScriptServerRunning());
    EXPECT_EQ(sim->ScriptServerListeningPort(), 0);

    const int port = start_server();
    EXPECT_NE(out.str().find("Script server running."), std::string::npos);
    ScriptClient client;
    client.prefix = read_password_file(port);
    ASSERT_TRUE(client.connect(port));
    // a setting changed by one line and read back by the next; without a return prefix a lone tab
    EXPECT_EQ(client.round_trip("iterupdate 7", 1), "\t");
    EXPECT_EQ(client.round_trip("*iterupdate", 2), "\t7");
    // the start-up flag only changes the option, and writes it
    EXPECT_EQ(client.round_trip(">startupscriptserver 1", 1), "\t");
    EXPECT_TRUE(sim->start_scriptserver);
    const auto lines = lines_of(options_file);
    auto key = std::find(lines.begin(), lines.end(), "start_scriptserver");
    ASSERT_TRUE(key != lines.end() && key + 1 != lines.end());
    EXPECT_EQ(*(key + 1), "1");

    // an unknown command returns its error text to the client
    EXPECT_EQ(client.round_trip("*nosuchcommand", 8), "\tERROR :");
}

TEST_F(SimulationServerTest, StoppedRunTellsTheClientUnasked)
{
    const int port = start_server();
    ScriptClient client;
    client.prefix = read_password_file(port);
    ASSERT_TRUE(client.connect(port));
    EXPECT_EQ(client.round_trip("run", 1), "\t");
    // the stop sends "\tstopped" on its own, then the command's reply (also when the run
    // ended by itself before the stop)
    EXPECT_EQ(client.round_trip("stop", 9), "\tstopped\t");
    EXPECT_FALSE(sim->IsSimulationRunning());
}

// A client that polls isrunning until it reads 0 finds every row of the run in its file and has
// received the stop's "\tstopped" before that 0, as a reply of its own: the stop of a run that
// ends by itself is waited for.
TEST_F(SimulationServerTest, OnceIsrunningReadsZeroTheRowsAreWrittenAndTheStopWasTold)
{
    const int port = start_server();
    ScriptClient client;
    client.prefix = read_password_file(port);
    ASSERT_TRUE(client.connect(port));
    const fs::path data = dir / "rows.txt";
    for (const std::string& line : std::vector<std::string>{"setmesh m 0 0 0 80nm 40nm 10nm", "cellsize m 5nm", "setode LLG RK4", "setdt 10fs",
                                   "editstagestop 0 iter 40", "setdata time", "adddata iter", "editdatasave 0 iter 5",
                                   "savedatafile " + data.string()})
        ASSERT_EQ(client.round_trip(line, 1), "\t") << line;
    auto rows_in_file = [&] {
        int rows = 0;
        for (const std::string& line : lines_of(data))
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) rows++;
        return rows;
    };
    for (int run = 0; run < 10; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(client.round_trip("reset", 1), "\t");
        ASSERT_EQ(client.round_trip("run", 1), "\t");
        // the replies as they come: "\t1", "\t0" or "\tstopped"
        bool stopped = false;
        for (;;) {
            ASSERT_TRUE(client.send("*isrunning"));
            std::string reply = client.read(2);
            if (reply == "\ts") {
                ASSERT_EQ(client.read(6), "topped");
                ASSERT_FALSE(stopped) << "told twice";
                stopped = true;
                reply = client.read(2);
            }
            if (reply == "\t0") break;
            ASSERT_EQ(reply, "\t1");
        }
        const int rows = rows_in_file();
        ASSERT_TRUE(stopped) << "isrunning read 0 before the stop was told";
        ASSERT_EQ(rows, 9) << "isrunning read 0 before the rows were written";
    }
}

TEST_F(SimulationServerTest, ScriptserverZeroFromTheClientRepliesThenRefuses)
{
    const int port = start_server();
    ScriptClient client;
    client.prefix = read_password_file(port);
    ASSERT_TRUE(client.connect(port));
    EXPECT_EQ(client.round_trip("scriptserver 0", 1), "\t");
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(wait_until([&] { return !sim->IsScriptServerRunning() && refuses(port); }));
    EXPECT_NE(out.str().find("Script server stopped."), std::string::npos);

    // started again from the console, on the same port
    sim->ExecuteCommand("scriptserver 1");
    EXPECT_TRUE(wait_until([&] { return sim->ScriptServerListeningPort() == port; }));
    ScriptClient again;
    again.prefix = read_password_file(port); // a new start, a new password
    ASSERT_TRUE(again.connect(port));
    EXPECT_EQ(again.round_trip("*iterupdate", 4), "\t100");
}

TEST_F(SimulationServerTest, ServerportFromTheClientMovesTheServerAndWritesTheOption)
{
    const int port = start_server();
    const int other = free_port();
    ASSERT_NE(other, port);
    ScriptClient client;
    client.prefix = read_password_file(port);
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.send("serverport " + std::to_string(other)));
    // the client goes with the old port, its command gets no reply
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(wait_until([&] { return sim->ScriptServerListeningPort() == other; }));
    EXPECT_TRUE(refuses(port));
    EXPECT_EQ(sim->server_port, std::to_string(other));

    const auto lines = lines_of(options_file);
    auto key = std::find(lines.begin(), lines.end(), "server_port");
    ASSERT_NE(key, lines.end());
    ASSERT_NE(key + 1, lines.end());
    EXPECT_EQ(*(key + 1), std::to_string(other));

    ScriptClient moved;
    moved.prefix = client.prefix; // the same password, in the file of the new port
    EXPECT_EQ(read_password_file(other), client.prefix);
    ASSERT_TRUE(moved.connect(other));
    EXPECT_EQ(moved.round_trip("*serverport", 1 + std::to_string(other).size()), "\t" + std::to_string(other));
}

TEST_F(SimulationServerTest, SettingsCommandsRefuseBadValuesAndHideThePassword)
{
    // port 0 and ports past 65535 are refused, the setting kept
    for (const char* line : {"serverport 0", "serverport 65536", "newinstance 0"}) {
        sim->ExecuteCommand(line);
        EXPECT_EQ(sim->server_port, "1542") << line;
    }
    sim->ExecuteCommand("serverpassword two words");
    EXPECT_EQ(sim->server_pwd, "two words");
    // the listing shows a mask for a password, never the password
    out.str("");
    sim->ExecuteCommand("serverport");
    EXPECT_NE(out.str().find("with password :  ******** "), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("two words"), std::string::npos);
    // the options file keeps it protected, never in the clear
    std::ifstream is(options_file);
    std::stringstream text;
    text << is.rdbuf();
    EXPECT_EQ(text.str().find("two words"), std::string::npos);

    sim->ExecuteCommand("serversleepms 12");
    EXPECT_EQ(sim->server_recv_sleep_ms, 12);
    sim->ExecuteCommand("errorlog 0");
    EXPECT_FALSE(sim->log_errors);
    sim->ExecuteCommand("startupupdatecheck 1");
    EXPECT_TRUE(sim->start_check_updates);
}

TEST_F(SimulationServerTest, PasswordSetByCommandIsTakenOffMessages)
{
    sim->ExecuteCommand("serverpassword pw1");
    const int port = start_server();
    ScriptClient client;
    client.prefix = read_password_file(port);
    ASSERT_TRUE(client.connect(port));
    // the password is taken off before the command runs
    EXPECT_EQ(client.round_trip("pw1*iterupdate", 4), "\t100");
}

TEST_F(SimulationServerTest, StartRuleOfTheCommandLine)
{
    const struct {
        const char* configured_pwd;
        bool start_option;
        bool port_given;
        const char* password_given;
        bool runs;
    } cases[] = {
        {"", false, false, "", false},      // nothing asks for it
        {"", true, false, "", true},        // the start-up option
        {"", false, true, "", true},        // a port, no password configured
        {"", false, true, "any", true},     // any password when none is configured
        {"secret", false, true, "secret", true},
        {"secret", true, true, "secreT", false},  // a wrong password keeps it off despite the option
        {"secret", true, true, "sec", false},     // a prefix is not the password
    };
    for (const auto& c : cases) {
        auto s = make_simulation("", "");
        s->server_pwd = c.configured_pwd;
        s->start_scriptserver = c.start_option;
        const int port = free_port();
        s->server_port = std::to_string(free_port());
        s->ConfigureScriptServerAtStart(c.port_given ? std::to_string(port) : std::string(), c.password_given);
        EXPECT_EQ(s->IsScriptServerRunning(), c.runs) << c.configured_pwd << " / " << c.password_given;
        if (c.runs && c.port_given) {
            EXPECT_EQ(s->server_port, std::to_string(port));
            EXPECT_TRUE(wait_until([&] { return s->ScriptServerListeningPort() == port; }));
        }
        s->StopScriptServer();
    }
}

TEST_F(SimulationServerTest, RemoteClientsNeedAPassword)
{
    Simulation::allowRemoteScriptClients.store(true);
    sim->server_port = std::to_string(free_port());
    sim->ScriptServerControl(true);
    EXPECT_FALSE(sim->IsScriptServerRunning());
    EXPECT_NE(out.str().find("remote clients need a password"), std::string::npos) << out.str();
    Simulation::allowRemoteScriptClients.store(false);
}

// A long run prints the data box on the console every 10 s of wall time; the client receives
// none of it: only the reply to each line and the unasked "\tstopped".
TEST_F(SimulationServerTest, DataBoxLinesOfALongRunStayOnTheConsole)
{
    const int port = start_server();
    ScriptClient client;
    ASSERT_TRUE(client.connect(port));
    client.prefix = read_password_file(port);
    platform::fix_tick_ms(1000);
    EXPECT_EQ(client.round_trip("run", 1), "\t");
    platform::fix_tick_ms(11000);
    // (the console text is read under the display's mutex, which its printing holds)
    const bool printed = wait_until([&] {
        std::lock_guard<std::mutex> lock(sim->TD->displayMutex);
        return out.str().find("Iterations : ") != std::string::npos;
    });
    EXPECT_EQ(client.round_trip("stop", 9), "\tstopped\t");
    platform::release_tick_ms();
    EXPECT_TRUE(printed);
    EXPECT_FALSE(sim->IsSimulationRunning());
}

// A password given at start (command line or environment) with none stored is the run's
// password: the server never runs open. Without one the server's random password is in a file
// of this user.
TEST_F(SimulationServerTest, GivenPasswordIsTheRunPassword)
{
    const int port = free_port();
    auto s = make_simulation(std::to_string(port), "x");
    ASSERT_TRUE(wait_until([&] { return s->ScriptServerListeningPort() == port; }));
    EXPECT_TRUE(read_password_file(port).empty());
    EXPECT_TRUE(s->server_pwd.empty()); // nothing stored
    ScriptClient client;
    ASSERT_TRUE(client.connect(port));
    EXPECT_EQ(client.round_trip("x*iterupdate", 4), "\t100");
    s.reset();

    const int other = free_port();
    s = make_simulation(std::to_string(other), "");
    ASSERT_TRUE(wait_until([&] { return s->ScriptServerListeningPort() == other; }));
    const std::string key = read_password_file(other);
    EXPECT_EQ(key.size(), ScriptServer::random_password_length);
    ScriptClient second;
    ASSERT_TRUE(second.connect(other));
    EXPECT_EQ(second.round_trip(key + "*iterupdate", 4), "\t100");
    s.reset();
    EXPECT_FALSE(fs::exists(ScriptServer::PasswordFileFor(other)));
}
