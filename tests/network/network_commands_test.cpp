// The version check, the incremental updates and the materials-database commands of a
// simulation, against a local HTTPS server standing in for the maker's web host.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "https_test_server.h"
#include "platform/Files.h"
#include "simulation/commands/command_test_support.h"

namespace {

using commandtest::CommandTest;

std::string hex(const unsigned char* bytes, size_t n)
{
    std::string text(2 * n + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, n);
    text.pop_back();
    return text;
}

// a signing key pair of the test's own
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair()
    {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    std::string sign(const std::string& data) const
    {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        return signature;
    }
};

std::string percent_decoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else out.push_back(text[i]);
    }
    return out;
}

class NetworkCommandsTest : public CommandTest {
protected:
    static inline https_test::Server* server = nullptr;
    KeyPair key;

    static void SetUpTestSuite()
    {
        server = new https_test::Server(std::filesystem::path(::testing::TempDir()) / ("network_commands_" + std::to_string(getpid())));
    }
    static void TearDownTestSuite()
    {
        const std::filesystem::path root = server->root;
        delete server;
        std::filesystem::remove_all(root);
    }
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_TRUE(server->ready());
        ASSERT_TRUE(server->use());
        server->clear_requests();
        Simulation::SetUpdatePublicKeyForTests(hex(key.pk, sizeof(key.pk)));
    }
    void TearDown() override
    {
        CommandTest::TearDown();
        Simulation::SetUpdatePublicKeyForTests("");
        http_test_settings::clear();
    }
    // the version check started by a command, waited for (bounded)
    std::string checked(const std::string& line)
    {
        std::string text = console(line);
        for (int i = 0; i < 400 && sim->is_thread_running(THREADSLOT_INPUTLINE); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_FALSE(sim->is_thread_running(THREADSLOT_INPUTLINE));
        return out.str();
    }
    // an exchange started by a command, waited for (bounded): what the command and the exchange
    // printed
    std::string exchanged(const std::string& line)
    {
        std::string text = console(line);
        for (int i = 0; i < 400 && sim->IsWebExchangeRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_FALSE(sim->IsWebExchangeRunning()) << line;
        return out.str();
    }
    std::filesystem::path updates() const { return dir / "Documents" / "Tavik Data" / "Updates"; }
    std::filesystem::path database() const { return dir / "Documents" / "Tavik Data" / "TavikMDB.txt"; }
    // a signed patch of one step on the server
    void serve_patch(int from, int to, const std::string& data, bool withSignature = true)
    {
        const std::string page = ValueToText(to * 0.01) + "/" + Simulation::PatchFileName(from, to);
        server->route(page, https_test::ok(data));
        if (withSignature) server->route(page + ".sig", https_test::ok(key.sign(data)));
        else server->unroute(page + ".sig");
    }
};

TEST_F(NetworkCommandsTest, DefaultStartConnectsNowhereAndMakesTheDatabase)
{
    EXPECT_EQ(sim->webHost, "");
    EXPECT_FALSE(sim->start_check_updates);
    EXPECT_EQ(sim->versionStatus.load(), -1);
    ASSERT_TRUE(std::filesystem::exists(database()));
    EXPECT_EQ(sim->materialsDB.mdbFile, database().string());
    EXPECT_EQ(sim->materialsDB.entries.size(), 1u);
    EXPECT_NE(console("materialsdatabase").find("Local materials database in use : " ), std::string::npos);

    // without a host every network command says so
    EXPECT_NE(checked("checkupdates").find("No web host is set"), std::string::npos);
    EXPECT_EQ(sim->versionStatus.load(), 0);
    EXPECT_NE(console("versionupdate check").find("No web host is set"), std::string::npos);
    EXPECT_NE(console("updatemdb").find("no web host is set"), std::string::npos);
    EXPECT_NE(console("requestmdbsync permalloy").find("no web host is set"), std::string::npos);
    EXPECT_EQ(server->requests(), "");
}

TEST_F(NetworkCommandsTest, StartUpCheckRunsOnlyWhenTheOptionIsOn)
{
    // the option in the start-up options file: the check runs at the next start, and without a
    // web host it ends at once with no connection
    delete sim;
    sim = nullptr;
    std::ofstream(dir / "Documents" / "Tavik Data" / "startup.txt") << "start_check_updates\n1\n";
    sim = new Simulation();
    sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
    EXPECT_TRUE(sim->start_check_updates);
    checked("");
    EXPECT_EQ(sim->versionStatus.load(), 0);
    EXPECT_EQ(server->requests(), "");
}

TEST_F(NetworkCommandsTest, VersionCheckSetsTheStatus)
{
    sim->webHost = "127.0.0.1";
    server->route("mdbtime.php", https_test::ok("2026-12-01 10:00\x1b[2J\x1b]0;title\x07\nsecond line"));
    struct Case {
        std::string reply;
        int status;
        const char* words;
    };
    const Case cases[] = {{https_test::ok("340"), 1, "updated"},
                          {https_test::ok("341\n"), 2, "new version available"},
                          {https_test::ok("339"), 2, "new version available"},
                          {https_test::ok("version 341"), 0, "couldn't connect"},
                          {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 0, "couldn't connect"}};
    for (const Case& c : cases) {
        server->route("version.php", c.reply);
        server->clear_requests();
        const std::string text = checked("checkupdates");
        EXPECT_EQ(sim->versionStatus.load(), c.status) << c.reply;
        EXPECT_NE(text.find(std::string("Program version update status : ") + c.words), std::string::npos) << text;
        EXPECT_NE(server->requests().find("\n\nversion=340\n===="), std::string::npos);
        if (c.status > 0) {
            EXPECT_NE(text.find("Online materials database last updated on (PT) : 2026-12-01 10:00"), std::string::npos) << text;
            EXPECT_EQ(text.find('\x1b'), std::string::npos);
            EXPECT_EQ(text.find("title"), std::string::npos) << text;
        }
    }
}

TEST_F(NetworkCommandsTest, CheckWhileTheSlotIsBusySaysSo)
{
    sim->webHost = "127.0.0.1";
    server->silent("version.php");
    ASSERT_TRUE(server->use(0, 1500));
    console("checkupdates");
    EXPECT_NE(console("checkupdates").find("Busy"), std::string::npos);
    checked("");
    EXPECT_EQ(sim->versionStatus.load(), 0);
    server->unroute("version.php.silent");
}

TEST_F(NetworkCommandsTest, IncrementalChainDownloadsSignedStepsUpToTheTarget)
{
    sim->webHost = "127.0.0.1";
    server->route("delta_update_check.php", https_test::ok("340 341 342"));
    serve_patch(340, 341, "patch one");
    serve_patch(341, 342, "patch two");
    const std::string first = Simulation::PatchFileName(340, 341), second = Simulation::PatchFileName(341, 342);
    EXPECT_EQ(first, "TavikWinapi_CUDA8_SP_patch_340_to_341");

    struct Case {
        const char* line;
        bool first, second;
    };
    for (const Case& c : {Case{"versionupdate download 339", false, false}, Case{"versionupdate download 341", true, false},
                          Case{"versionupdate download", true, true}}) {
        std::filesystem::remove_all(updates());
        const std::string text = exchanged(c.line);
        EXPECT_NE(text.find("Found incremental update versions : 341, 342"), std::string::npos) << text;
        EXPECT_EQ(std::filesystem::exists(updates() / first), c.first) << c.line;
        EXPECT_EQ(std::filesystem::exists(updates() / second), c.second) << c.line;
    }
    EXPECT_EQ(percent_decoded(server->requests()).find("from_version=340") != std::string::npos, true);

    // a patch already there (and verified) is not fetched again, and goes into the list
    server->clear_requests();
    const std::string text = exchanged("versionupdate install");
    EXPECT_NE(text.find("Patch file already exists in directory; not downloaded. " + first), std::string::npos) << text;
    EXPECT_EQ(server->requests().find("GET /3.41/"), std::string::npos);
    EXPECT_NE(text.find("Verified patch files in " + updates().string() + "/ : " + first + ", " + second), std::string::npos) << text;
    // a build without a patch program changes nothing and keeps running
    EXPECT_NE(text.find("Could not start the patch program: this build has no patch program. Nothing was changed"),
              std::string::npos)
        << text;
    EXPECT_NE(console("versionupdate rollback 330").find("Could not start the patch program"), std::string::npos);

    // replies that form no chain
    server->route("delta_update_check.php", https_test::ok("340 339"));
    EXPECT_NE(exchanged("versionupdate check").find("Version database error."), std::string::npos);
    server->route("delta_update_check.php", https_test::ok("340"));
    EXPECT_NE(exchanged("versionupdate check").find("Program is up to date."), std::string::npos);
    // an action that is none of the four is an error with the help
    const std::string wrong = console("versionupdate Check");
    EXPECT_NE(wrong.find("USAGE : versionupdate"), std::string::npos);
    EXPECT_NE(wrong.find("Incorrect name."), std::string::npos);
}

namespace patch_program_test {

// A patch program beside the test program: it writes its arguments, one a line, into a file.
struct PatchProgram {
    std::string name = "patch_program_of_test_" + std::to_string(::getpid());
    std::filesystem::path path = std::filesystem::path(platform::program_folder()) / name;
    std::filesystem::path arguments;

    explicit PatchProgram(const std::filesystem::path& arguments_) : arguments(arguments_)
    {
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << arguments.string() << ".part\"\n"
                            << "mv \"" << arguments.string() << ".part\" \"" << arguments.string() << "\"\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ~PatchProgram() { std::filesystem::remove(path); }

    // the arguments it received, once it has run (empty when it did not run within 5 s)
    std::vector<std::string> received() const
    {
        for (int i = 0; i < 250 && !std::filesystem::exists(arguments); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> lines;
        std::ifstream is(arguments);
        for (std::string line; std::getline(is, line);) lines.push_back(line);
        return lines;
    }
};

} // namespace patch_program_test

TEST_F(NetworkCommandsTest, ThePatchProgramGetsTheVerifiedPatchesAndTheProgramCloses)
{
    using patch_program_test::PatchProgram;
    sim->webHost = "127.0.0.1";
    server->route("delta_update_check.php", https_test::ok("340 341 342"));
    serve_patch(340, 341, "patch one");
    serve_patch(341, 342, "patch two");
    int closes = 0;
    Simulation::endProgramHook = [&] { closes++; };

    {
        PatchProgram patch(dir / "apply.txt");
        sim->patchProgramName = patch.name;
        const std::string text = exchanged("versionupdate install");
        EXPECT_NE(text.find("Attempting to apply patches."), std::string::npos) << text;
        // this program's path, then the patch files in chain order, each an argument of its own
        const std::vector<std::string> expected = {platform::program_path(), (updates() / Simulation::PatchFileName(340, 341)).string(),
                                                   (updates() / Simulation::PatchFileName(341, 342)).string()};
        EXPECT_EQ(patch.received(), expected);
        EXPECT_EQ(closes, 1);
    }
    {
        PatchProgram patch(dir / "rollback.txt");
        sim->patchProgramName = patch.name;
        EXPECT_NE(console("versionupdate rollback 330").find("Attempting to rollback version."), std::string::npos);
        EXPECT_EQ(patch.received(), (std::vector<std::string>{platform::program_path(), "rollback", "330"}));
        EXPECT_EQ(closes, 2);
    }
    // a patch program that cannot be run starts nothing and closes nothing
    {
        PatchProgram patch(dir / "not_run.txt");
        std::filesystem::permissions(patch.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        sim->patchProgramName = patch.name;
        EXPECT_NE(console("versionupdate rollback 330").find("cannot be run"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(patch.arguments));
        EXPECT_EQ(closes, 2);
    }
    Simulation::endProgramHook = nullptr;
}

TEST_F(NetworkCommandsTest, PatchesNotSignedByTheKeyAreRefusedAndTheChainStops)
{
    // (a patch program is there: a refused patch starts it no more than a missing one)
    patch_program_test::PatchProgram patch(dir / "refused.txt");
    sim->patchProgramName = patch.name;
    int closes = 0;
    Simulation::endProgramHook = [&] { closes++; };
    sim->webHost = "127.0.0.1";
    server->route("delta_update_check.php", https_test::ok("340 341 342"));
    const std::string first = Simulation::PatchFileName(340, 341);
    serve_patch(341, 342, "patch two");
    KeyPair other;

    const std::string good = "patch one";
    std::string flipped = good;
    flipped[3] ^= 1;
    const std::string page = "3.41/" + first;
    struct Case {
        const char* what;
        std::string data, signature;
        bool signed_;
    };
    const Case cases[] = {{"flipped byte", flipped, key.sign(good), true},
                          {"missing signature", good, "", false},
                          {"other key", good, other.sign(good), true}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(updates());
        server->route(page, https_test::ok(c.data));
        if (c.signed_) server->route(page + ".sig", https_test::ok(c.signature));
        else server->unroute(page + ".sig");
        server->clear_requests();
        const std::string text = exchanged("versionupdate install");
        EXPECT_EQ(std::filesystem::exists(updates() / first), false) << c.what;
        EXPECT_EQ(std::filesystem::exists(updates() / (first + ".sig")), false) << c.what;
        // the later step is not even fetched, and nothing is listed
        EXPECT_EQ(server->requests().find("GET /3.42/"), std::string::npos) << c.what;
        EXPECT_EQ(text.find("Verified patch files"), std::string::npos) << c.what << text;
    }

    // a file lying in the folder that does not verify is removed and fetched again
    serve_patch(340, 341, good);
    std::filesystem::create_directories(updates());
    std::ofstream(updates() / first) << "tampered";
    std::ofstream(updates() / (first + ".sig")) << key.sign(good);
    const std::string text = exchanged("versionupdate download 341");
    EXPECT_NE(text.find("failed verification and was removed"), std::string::npos) << text;
    EXPECT_EQ(read(updates() / first), good);
    EXPECT_FALSE(std::filesystem::exists(patch.arguments));
    EXPECT_EQ(closes, 0);
    Simulation::endProgramHook = nullptr;
}

TEST_F(NetworkCommandsTest, EntryUploadAndSilentHostOfTheSharedTable)
{
    sim->webHost = "127.0.0.1";
    ASSERT_EQ(console("addmdbentry permalloy py+"), "Material added to local database.\n");
    server->route("mdbentry.php", https_test::ok("Server message: Entry received."));
    const std::string text = exchanged("requestmdbsync py+");
    EXPECT_NE(text.find("Server message: Entry received."), std::string::npos) << text;
    const std::string log = server->requests();
    const size_t body = log.find("newentry=");
    ASSERT_NE(body, std::string::npos) << log;
    const std::string sent = percent_decoded(log.substr(body + 9, log.find("\n====") - body - 9));
    EXPECT_EQ(sent.rfind("py<asc>43</asc>\tedit this\tferromagnetic\tedit this\tN/A\tLOCAL\tN/A\tgrel;1;N/A;\t", 0), 0u) << sent;
    EXPECT_NE(sent.find("\tMs;800000;N/A;\t"), std::string::npos) << sent;

    // a name the database does not hold goes nowhere
    server->clear_requests();
    EXPECT_NE(console("requestmdbsync nothing").find("Incorrect name."), std::string::npos);
    EXPECT_FALSE(sim->IsWebExchangeRunning());
    EXPECT_EQ(server->requests(), "");

    // a host that never answers ends with the time-out, and says so
    server->silent("mdb.php");
    ASSERT_TRUE(server->use(0, 300));
    EXPECT_NE(exchanged("updatemdb").find("Couldn't connect."), std::string::npos);
    EXPECT_TRUE(sim->LastWebExchangeFailed());
    EXPECT_EQ(value("addmaterial py+ 20nm 20nm 5nm"), "py+");
    server->unroute("mdb.php.silent");
}

// A host that sends one byte a second holds none of the three exchanges' commands: each returns at
// once, the interpreter answers meanwhile, a second exchange is refused as busy, and stopping the
// slot or ending the simulation (what the program's shutdown signals do) ends the transfer
// within a second or two, with the database as it was.
TEST_F(NetworkCommandsTest, SlowHostHoldsNeitherTheInterpreterNorTheEnd)
{
    using clock = std::chrono::steady_clock;
    sim->webHost = "127.0.0.1";
    ASSERT_EQ(console("addmdbentry permalloy py"), "Material added to local database.\n");
    const std::string before = read(database());
    const std::string slow = https_test::ok(std::string(200, '7'));
    server->trickle("delta_update_check.php", slow);
    server->trickle("mdb.php", slow);
    server->trickle("mdbentry.php", slow);

    const struct {
        const char* line;
        const char* page;
        bool endOfProgram;
    } cases[] = {{"versionupdate download", "POST /delta_update_check.php", false},
                 {"updatemdb", "POST /mdb.php", false},
                 {"requestmdbsync py", "POST /mdbentry.php", true}};
    for (const auto& c : cases) {
        server->clear_requests();
        // (the console text is not read while the exchange may print into it)
        auto started = clock::now();
        sim->ExecuteCommand(c.line);
        EXPECT_LT(clock::now() - started, std::chrono::seconds(1)) << c.line;
        ASSERT_TRUE(sim->IsWebExchangeRunning()) << c.line;
        // the host has the request: the reply is coming, a byte a second
        bool asked = false;
        for (int i = 0; i < 800 && !(asked = server->requests().find(c.page) != std::string::npos); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(asked) << c.line;

        started = clock::now();
        EXPECT_EQ(sim->ExecuteScriptCommand("*isrunning"), std::vector<std::string>{"0"}) << c.line;
        EXPECT_LT(clock::now() - started, std::chrono::seconds(1)) << c.line;
        const std::vector<std::string> busy = sim->ExecuteScriptCommand("*updatemdb");
        ASSERT_EQ(busy.size(), 1u);
        EXPECT_NE(busy[0].find("Busy"), std::string::npos) << busy[0];
        EXPECT_TRUE(sim->IsWebExchangeRunning()) << c.line;

        started = clock::now();
        if (c.endOfProgram) {
            delete sim;
            sim = nullptr;
        }
        else sim->stop_thread(THREADSLOT_WEBEXCHANGE);
        EXPECT_LT(clock::now() - started, std::chrono::seconds(5)) << c.line;
        if (sim) {
            EXPECT_FALSE(sim->IsWebExchangeRunning()) << c.line;
        }
        EXPECT_EQ(read(database()), before) << c.line;
    }
    EXPECT_NE(out.str().find("Couldn't connect."), std::string::npos) << out.str();
}

TEST_F(NetworkCommandsTest, MeshesFromEntriesTakeFreeNames)
{
    ASSERT_EQ(console("addmdbentry permalloy"), "Material added to local database.\n");
    EXPECT_EQ(value("addmaterial permalloy 20nm 20nm 5nm"), "permalloy_1");
    EXPECT_EQ(value("addmaterial permalloy 0 0 10nm 20nm 20nm 15nm"), "permalloy_2");
    EXPECT_EQ(value("setmaterial permalloy 20nm 20nm 5nm"), "permalloy_3");
    ASSERT_EQ(sim->SMesh.size(), 1);
    EXPECT_EQ(sim->SMesh.GetMeshName(0), "permalloy_3");

    const std::string missing = console("addmaterial nothing 20nm 20nm 5nm");
    EXPECT_NE(missing.find("Incorrect name."), std::string::npos);
    EXPECT_EQ(sim->SMesh.size(), 1);
    // the errors of addmdbentry stay in its record: a script client receives them
    std::vector<std::string> returned = script("*addmdbentry nomesh");
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_NE(returned[0].find("Mesh name doesn't exist."), std::string::npos);
    EXPECT_NE(console("delmdbentry nothing").find("Incorrect name."), std::string::npos);
    EXPECT_EQ(console("delmdbentry permalloy"), "");
    EXPECT_EQ(sim->materialsDB.find_entry("permalloy"), -1);
}

} // namespace
