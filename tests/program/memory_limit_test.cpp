// The program under an address-space limit (prlimit --as=3G), as a batch job started with a
// memory cap runs it: grids whose arrays the limit cannot hold, though the machine could, are
// refused as out of memory before anything is allocated; nothing is reloaded, the saved state is
// unchanged and the program goes on answering.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/ErrorReporter.h"
#include "program_test_support.h"
#include "services/protected/scoped_env.h"
#include "services/scriptserver/script_test_support.h"

using namespace programtest;

namespace memory_limit_test {

// the prlimit program on the search path; empty when there is none
std::string prlimit_program()
{
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + "prlimit";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

// Whether this test program (and the program beside it) was built with the address sanitizer,
// which reserves far more address space than any such limit.
constexpr bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The reply to one line (each value after a tab): what comes until the server has sent nothing
// more for a moment.
std::string reply_to(ScriptClient& client, const std::string& line)
{
    if (!client.send(line)) return "<send failed>";
    std::string text = client.read(1);
    char buffer[65536];
    while (platform::wait_readable(client.fd.get(), -1, 100) == 1) {
        const ssize_t got = recv(client.fd.get(), buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

} // namespace memory_limit_test

using namespace memory_limit_test;

TEST(MemoryLimitTest, GridsBeyondTheAddressSpaceLimitAreRefusedAndTheProgramGoesOn)
{
    if (sanitized()) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
    const std::string prlimit = prlimit_program();
    if (prlimit.empty()) GTEST_SKIP() << "no prlimit on this machine";

    const fs::path dir = FreshTestFolder("memlimit");
    ScopedEnv env;
    use_user_folders_in(env, dir);
    const int port = free_port();
    env.set("TAVIK_SERVER_PASSWORD", "ml");
    Program p;
    p.launcher = {prlimit, "--as=3221225472", "--"};
    ASSERT_TRUE(p.start({std::to_string(port), "-1", "back"}, dir / "out.txt"));
    env.set("TAVIK_SERVER_PASSWORD", nullptr);
    ScriptClient client;
    ASSERT_TRUE(wait_until([&] { return client.connect(port); })) << read_file(dir / "out.txt");
    client.prefix = "ml";

    const std::string saved = (dir / "state.tvm").string();
    const std::string out_of_memory = "ERROR : " + ErrorReporter::error_message(ERRCODE_OUTOFMEMORY);
    const struct Case {
        const char* what;
        std::vector<std::string> setup;
        std::string refused, grid;
    } cases[] = {
        // 1600 x 1600 x 200 thermal cells: about 12 GB
        {"the thermal grid", {"addmodule permalloy heat"}, "tcellsize permalloy 5e-11", "of its thermal grid"},
        // 240 x 240 x 240 cells with the demagnetising field: about 4 GB
        {"a 2.5 nm cube of 600 nm", {"addmesh cube 1e-6 0 0 1.6e-6 6e-7 6e-7"}, "cellsize cube 2.5e-9", "of its magnetic grid"},
        // 800 x 800 x 100 electric cells: about 3.3 GB
        {"the electric grid of 0.1 nm", {"addmodule permalloy transport"}, "ecellsize permalloy 1e-10", "of its electric grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& line : c.setup) ASSERT_EQ(reply_to(client, "*" + line).find("ERROR"), std::string::npos) << line;
        // (the first save names its file in the state)
        reply_to(client, "savesim " + saved);
        reply_to(client, "savesim " + saved);
        const std::string before = read_file(saved);
        ASSERT_FALSE(before.empty());

        const std::string reply = reply_to(client, "*" + c.refused);
        EXPECT_EQ(reply.rfind("\t" + out_of_memory, 0), 0u) << reply;
        EXPECT_NE(reply.find(c.grid), std::string::npos) << reply;
        EXPECT_NE(reply.find("under the process's memory limit"), std::string::npos) << reply;

        reply_to(client, "savesim " + saved);
        EXPECT_EQ(read_file(saved), before);
    }
    // the program goes on
    EXPECT_EQ(reply_to(client, "*iterupdate 7"), "\t7");

    client.fd.close();
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(), 0);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_EQ(out.find("Loading simulation"), std::string::npos) << out;
    EXPECT_EQ(out.find("critical error"), std::string::npos) << out;
    fs::remove_all(dir);
}
