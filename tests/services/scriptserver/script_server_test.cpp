#include "script_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/ProtectedText.h"
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

// The two return values 1 and 2 for "*two", none for every other line.
std::vector<std::string> two_values(const std::string& line)
{
    if (line == "*two") return { "1", "2" };
    return {};
}

struct ServerFixture : ::testing::Test {
    OwnerDouble owner;
    std::unique_ptr<ScriptServer> server;
    int port = 0;

    // the random password the server wrote for its clients (empty with a password of its own)
    std::string key;

    void SetUp() override
    {
        use_test_runtime_folder();
        owner.handler = two_values;
        server = std::make_unique<ScriptServer>(owner);
        port = free_port();
        ASSERT_NE(port, 0);
    }

    void TearDown() override { server.reset(); }

    void start(const std::string& password = "", bool remote = false)
    {
        ASSERT_FALSE(server->Start(port, password, remote));
        ASSERT_EQ(server->ListeningPort(), port);
        key = read_password_file(port);
    }

    // A client of this user, which knows the password from the file.
    bool connect(ScriptClient& client, int at_port = 0)
    {
        client.prefix = key;
        return client.connect(at_port ? at_port : port);
    }

    // Sends a message the server must drop and waits until it has taken it.
    void send_dropped(ScriptClient& client, const std::string& message)
    {
        const uint64_t before = server->MessagesReceived();
        ASSERT_TRUE(client.send(message));
        ASSERT_TRUE(wait_until([&] { return server->MessagesReceived() > before; }));
    }
};

TEST_F(ServerFixture, RepliesAndMessageRules)
{
    start();
    ScriptClient client;
    ASSERT_TRUE(connect(client));

    struct Case {
        std::string message, command, reply;
    } cases[] = {
        { "iterupdate 7", "iterupdate 7", "\t" },           // no return prefix: a lone tab
        { "*two", "*two", "\t1\t2" },                       // a tab before every value
        { std::string("*two\0garbage", 12), "*two", "\t1\t2" }, // the message ends at a zero byte
        { "*a\n*b", "*a\n*b", "\t" },                       // two lines in one send are one message
    };
    std::vector<std::string> expected_commands;
    for (const Case& c : cases) {
        EXPECT_EQ(client.round_trip(c.message, c.reply.size()), c.reply) << c.command;
        expected_commands.push_back(c.command);
    }
    EXPECT_EQ(owner.commands(), expected_commands);
}

TEST_F(ServerFixture, PasswordPrefix)
{
    start("abc");
    ScriptClient client;
    ASSERT_TRUE(client.connect(port));

    // dropped without a reply: the password alone, shorter, or not at the start
    for (const std::string& message : std::vector<std::string> { "abc", "ab", "xabc*two", "abd*two", std::string("ab\0*two", 7) })
        send_dropped(client, message);
    // the rest after the password is the command line, nothing else stripped
    EXPECT_EQ(client.round_trip("abcX", 1), "\t");
    EXPECT_EQ(client.round_trip("abcabc", 1), "\t");
    EXPECT_EQ(client.round_trip("abc*two", 4), "\t1\t2");
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { "X", "abc", "*two" }));

    // a new password counts from the next message on
    ASSERT_FALSE(server->SetPassword("pw"));
    send_dropped(client, "abc*two");
    EXPECT_EQ(client.round_trip("pw*two", 4), "\t1\t2");

    // the comparison itself, byte for byte
    size_t start_at = 0;
    EXPECT_TRUE(ScriptServer::PasswordMatches("pwX", 3, "pw", start_at));
    EXPECT_EQ(start_at, 2u);
    EXPECT_FALSE(ScriptServer::PasswordMatches("pw", 2, "pw", start_at));
    EXPECT_FALSE(ScriptServer::PasswordMatches("", 0, "", start_at));
    EXPECT_TRUE(ScriptServer::PasswordMatches("x", 1, "", start_at));
    EXPECT_TRUE(ScriptServer::PasswordsEqual("pw", "pw"));
    EXPECT_TRUE(ScriptServer::PasswordsEqual("", ""));
    for (const char* other : { "", "p", "pW", "pw\x01", "pwx" }) EXPECT_FALSE(ScriptServer::PasswordsEqual("pw", other)) << other;
}

// A command longer than a segment that arrives in two parts runs as one command line; one that
// overflows the receive buffer is dropped whole and the connection goes on.
TEST(ScriptServerMessages, LongMessagesWaitForTheGap)
{
    OwnerDouble owner;
    owner.handler = two_values;
    ScriptServer server(owner, 1000, 4096);
    const int port = free_port();
    ASSERT_FALSE(server.Start(port, "k", false));
    ScriptClient client;
    ASSERT_TRUE(client.connect(port));

    const std::string head = ">" + std::string(ScriptServer::segment_bytes + 100, 'a');
    ASSERT_TRUE(client.send("k" + head));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.round_trip("tail", 1), "\t");
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { head + "tail" }));

    const uint64_t before = server.MessagesReceived();
    ASSERT_TRUE(client.send(std::string(5000, 'b')));
    ASSERT_TRUE(wait_until([&] { return server.MessagesReceived() > before; }));
    EXPECT_EQ(client.round_trip("k*two", 4), "\t1\t2");
    EXPECT_EQ(owner.commands().size(), 2u);
}

TEST_F(ServerFixture, SecondClientWaitsForTheFirst)
{
    start();
    ScriptClient first, second;
    ASSERT_TRUE(connect(first));
    ASSERT_TRUE(wait_until([&] { return server->IsClientConnected(); }));
    ASSERT_TRUE(connect(second)); // held in the listen queue
    ASSERT_TRUE(second.send("second"));
    EXPECT_EQ(first.round_trip("first", 1), "\t");
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { "first" }));

    first.fd.close();
    EXPECT_EQ(second.read(1), "\t");
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { "first", "second" }));
}

TEST_F(ServerFixture, UnaskedStoppedReply)
{
    owner.handler = [this](const std::string& line) -> std::vector<std::string> {
        // a command that stops a running simulation
        if (line == "stop") server->SendStopped();
        return {};
    };
    server->SendStopped(); // no client: nothing happens
    start();
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(wait_until([&] { return server->IsClientConnected(); }));

    server->SendStopped();
    EXPECT_EQ(client.read(8), "\tstopped");
    // the client's own stop: the unasked reply first, then the command's reply
    EXPECT_EQ(client.round_trip("stop", 9), "\tstopped\t");
}

TEST_F(ServerFixture, SocketsOnlyWhileRunning)
{
    ASSERT_FALSE(server->SetPort(port));
    EXPECT_TRUE(refuses(port)); // built and configured: no socket yet
    EXPECT_EQ(server->ListeningPort(), 0);

    start();
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(client.round_trip("x", 1), "\t");
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(refuses(port));
    server->Stop(); // stopped already: nothing

    // stopped by a command of its own client: the reply still comes, then the sockets close
    owner.handler = [this](const std::string&) -> std::vector<std::string> {
        server->Stop();
        return {};
    };
    start();
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(client.round_trip("scriptserver 0", 1), "\t");
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(wait_until([&] { return refuses(port); }));
    EXPECT_FALSE(server->IsRunning());

    // and it starts again on the same port
    owner.handler = two_values;
    start();
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(client.round_trip("*two", 4), "\t1\t2");
}

TEST_F(ServerFixture, RefusedStarts)
{
    for (int bad_port : { 0, -1, 65536 }) {
        EXPECT_EQ(server->Start(bad_port, "", false), ERRCODE_OUTOFBOUNDS) << bad_port;
        EXPECT_EQ(server->SetPort(bad_port), ERRCODE_OUTOFBOUNDS) << bad_port;
    }
    EXPECT_FALSE(server->IsRunning());

    EXPECT_TRUE(server->Start(port, "", true));
    EXPECT_FALSE(server->IsRunning());
    EXPECT_TRUE(refuses(port));
    EXPECT_EQ(owner.errors(), (std::vector<std::string> { "remote clients need a password: serverpassword" }));

    // with remote clients allowed the password cannot be taken away
    start("pw", true);
    EXPECT_TRUE(server->SetPassword(""));
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    send_dropped(client, "*two");
    EXPECT_EQ(client.round_trip("pw*two", 4), "\t1\t2");
}

// An IPv4 address of this machine other than 127.0.0.1: an interface's when there is one, else
// another loopback address, which a socket bound to 127.0.0.1 does not take either.
std::string other_local_address()
{
    std::string found = "127.0.0.2";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) {
            found = text;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

TEST_F(ServerFixture, RemoteClientsOnlyWhenAllowed)
{
    const std::string address = other_local_address();
    start();
    EXPECT_TRUE(refuses(port, address)) << address;
    ScriptClient local;
    ASSERT_TRUE(connect(local));
    EXPECT_EQ(local.round_trip("*two", 4), "\t1\t2");
    server->Stop();

    start("pw", true);
    ScriptClient remote;
    ASSERT_TRUE(remote.connect(port, address)) << address;
    EXPECT_EQ(remote.round_trip("pw*two", 4), "\t1\t2");
}

TEST_F(ServerFixture, PortChangeDropsTheClient)
{
    const int new_port = free_port();
    ASSERT_NE(new_port, port);
    owner.handler = [&](const std::string&) -> std::vector<std::string> {
        server->SetPort(new_port);
        return { "ignored" };
    };
    start();
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(client.send("*serverport"));
    EXPECT_TRUE(client.closed_by_server()); // no reply: the client went with the old port
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { "*serverport" }));

    EXPECT_TRUE(wait_until([&] { return server->ListeningPort() == new_port; }));
    EXPECT_EQ(server->GetPort(), new_port);
    EXPECT_TRUE(refuses(port));
    owner.handler = two_values;
    ASSERT_TRUE(connect(client, new_port));
    EXPECT_EQ(client.round_trip("*two", 4), "\t1\t2");
}

TEST_F(ServerFixture, BusyCommandSlotIsWaitedFor)
{
    start();
    owner.OccupyCommandSlot();
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(client.send("*two"));
    ASSERT_TRUE(wait_until([&] { return owner.launch_tries.load() >= 3; }));
    EXPECT_TRUE(owner.commands().empty());
    owner.release_blocker = true;
    EXPECT_EQ(client.read(4), "\t1\t2");
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { "*two" })); // run once
}

TEST_F(ServerFixture, PortInUseIsShownOnceAndRetried)
{
    std::string reason;
    platform::UniqueFd blocker = platform::open_tcp_listener(port, true, 1, reason);
    ASSERT_TRUE(blocker.valid()) << reason;

    EXPECT_FALSE(server->Start(port, "", false)); // not a failure of the start: it retries
    EXPECT_TRUE(server->IsRunning());
    EXPECT_TRUE(server->PasswordFile().empty()); // not listening: no password file
    EXPECT_EQ(server->ListeningPort(), 0);
    // a few retries pass while the port stays taken
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * ScriptServer::listen_retry_ms));
    const std::vector<std::string> shown = {
        "Script server could not listen on port " + std::to_string(port) + ": Address already in use." };
    EXPECT_EQ(owner.errors(), shown);

    blocker.close();
    ASSERT_TRUE(wait_until([&] { return server->ListeningPort() == port; }));
    key = read_password_file(port);
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(client.round_trip("*two", 4), "\t1\t2");
    EXPECT_EQ(owner.errors(), shown);
}

// A client that leaves while a long reply is being sent is dropped; the program goes on (no
// SIGPIPE) and serves the next client.
TEST_F(ServerFixture, ClientLeavingMidReply)
{
    owner.handler = [](const std::string& line) -> std::vector<std::string> {
        if (line == "*big") return { std::string(16 << 20, 'v') };
        return two_values(line);
    };
    start();
    {
        ScriptClient leaving;
        ASSERT_TRUE(connect(leaving));
        ASSERT_TRUE(leaving.send("*big"));
        ASSERT_EQ(leaving.read(1000).size(), 1000u); // the reply is on its way
        linger reset { 1, 0 };
        setsockopt(leaving.fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    }
    ScriptClient next;
    ASSERT_TRUE(connect(next));
    EXPECT_EQ(next.round_trip("*two", 4), "\t1\t2");
}

// Without a password of its own the server makes a random one for the run and writes it to a
// file only this user can read, for as long as it listens; it never shows the password.
TEST_F(ServerFixture, RandomPasswordInAPrivateFile)
{
    const std::string file = ScriptServer::PasswordFileFor(port);
    {
        // a file a killed run left behind is replaced
        ASSERT_TRUE(MakePrivateFolder(file.substr(0, file.rfind('/'))));
        std::ofstream stale(file);
        stale << "stale";
    }
    start();
    ASSERT_EQ(server->PasswordFile(), file);
    ASSERT_EQ(key.size(), ScriptServer::random_password_length);
    for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;

    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.substr(0, file.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> notices = owner.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(file), std::string::npos);
    EXPECT_EQ(notices[0].find(key), std::string::npos);

    ScriptClient client;
    ASSERT_TRUE(client.connect(port));
    send_dropped(client, "*two");
    EXPECT_EQ(client.round_trip(key + "*two", 4), "\t1\t2");

    // a password set by the user replaces it, and the file goes; taken away again, the random
    // one is back
    ASSERT_FALSE(server->SetPassword("pw"));
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    send_dropped(client, key + "*two");
    EXPECT_EQ(client.round_trip("pw*two", 4), "\t1\t2");
    ASSERT_FALSE(server->SetPassword(""));
    EXPECT_EQ(read_password_file(port), key);
    EXPECT_EQ(client.round_trip(key + "*two", 4), "\t1\t2");

    // the file lives while the server listens; a new start makes a new password
    server->Stop();
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    const std::string first_key = key;
    start();
    EXPECT_NE(key, first_key);
    server.reset();
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_TRUE(owner.errors().empty());
}

// A client of another account reaches the loopback port but cannot read the password file, so
// the server runs none of its messages (it never replies to a message it drops). Needs the
// right to change the user id (root); skipped otherwise.
TEST_F(ServerFixture, ClientOfAnotherAccountIsNotServed)
{
    if (geteuid() != 0) GTEST_SKIP() << "changing to another account needs root";
    start();
    ASSERT_FALSE(key.empty());

    // everything the child needs is made before the fork: it only makes system calls
    const std::string file = ScriptServer::PasswordFileFor(port);
    const std::string guess = "*two";
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const uint64_t before = server->MessagesReceived();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0) _exit(10);
        // exit status: 0 when the file could not be read and the message went out
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd >= 0 || errno != EACCES) _exit(11);
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        if (sock < 0 || ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) _exit(12);
        if (send(sock, guess.data(), guess.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(guess.size())) _exit(13);
        // the server takes the message before it sees the connection close
        pollfd readable { sock, POLLIN, 0 };
        poll(&readable, 1, 300);
        close(sock);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(wait_until([&] { return server->MessagesReceived() > before; }));
    EXPECT_TRUE(owner.commands().empty());

    // this account's client, which read the file, is served
    ScriptClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(client.round_trip("*two", 4), "\t1\t2");
    EXPECT_EQ(owner.commands(), (std::vector<std::string> { "*two" }));
}

// A password given for the run (command line or environment) is used when none is stored.
TEST_F(ServerFixture, RunPasswordWhenNoneIsStored)
{
    server->SetRunPassword("x");
    start();
    EXPECT_TRUE(key.empty());
    EXPECT_TRUE(server->PasswordFile().empty());
    ScriptClient client;
    ASSERT_TRUE(client.connect(port));
    send_dropped(client, "*two");
    EXPECT_EQ(client.round_trip("x*two", 4), "\t1\t2");
    // a stored password comes first
    ASSERT_FALSE(server->SetPassword("pw"));
    send_dropped(client, "x*two");
    EXPECT_EQ(client.round_trip("pw*two", 4), "\t1\t2");
}

// A stop ends the wait for the rest of a long message at once, however long the receive sleep
// and however slowly the client goes on sending.
TEST(ScriptServerMessages, StopEndsTheWaitForTheRestOfAMessage)
{
    OwnerDouble owner;
    auto server = std::make_unique<ScriptServer>(owner, ScriptServer::max_recv_sleep_ms);
    EXPECT_EQ(server->GetRecvSleep(), ScriptServer::max_recv_sleep_ms);
    server->SetRecvSleep(2147483647);
    EXPECT_EQ(server->GetRecvSleep(), ScriptServer::max_recv_sleep_ms);
    const int port = free_port();
    ASSERT_FALSE(server->Start(port, "k", false));
    ScriptClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.send("k" + std::string(ScriptServer::segment_bytes, 'a')));

    // the client trickles a byte every 100 ms (for at most a minute) while the server is stopped
    std::atomic<bool> done { false };
    std::atomic<int> trickled { 0 };
    std::thread trickle([&] {
        for (int i = 0; i < 600 && !done.load(); i++) {
            if (!client.send("a")) break;
            trickled++;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(wait_until([&] { return trickled.load() >= 3; }));
    server->Stop();
    const int when_stopped = trickled.load();
    done = true;
    trickle.join();
    EXPECT_LT(when_stopped, 600);
    EXPECT_TRUE(owner.commands().empty());
}

TEST(ScriptServerMasking, PasswordsInShownLines)
{
    const std::pair<std::string, std::string> cases[] = {
        { "serverpassword secret", "serverpassword ****" },
        { ">serverpassword secret more", ">serverpassword ****" },
        { "buffercommand serverpassword secret", "buffercommand serverpassword ****" },
        { "buffercommand ~serverpassword  secret", "buffercommand ~serverpassword  ****" },
        { "newinstance 1543 0 secret", "newinstance 1543 0 ****" },
        { "*newinstance 1543", "*newinstance 1543" },
        { "buffercommand newinstance 1543  -1 secret", "buffercommand newinstance 1543  -1 ****" },
        { "serverpassword", "serverpassword" },
        { "setparam Permalloy Ms 8e5", "setparam Permalloy Ms 8e5" },
        { "savecomment notes.txt serverpasswords", "savecomment notes.txt serverpasswords" },
        // lines that are no command because of their spelling still hide the password
        { "serverpassword\tS3cr3t", "serverpassword\t****" },
        { "SERVERPASSWORD S3cr3t", "SERVERPASSWORD ****" },
        { ">ServerPassword \t S3cr3t x", ">ServerPassword \t ****" },
        { "\tserverpassword\vS3cr3t", "\tserverpassword\v****" },
        { "NEWINSTANCE\t1543\t0\tS3cr3t", "NEWINSTANCE\t1543\t0\t****" },
        { "serverpasswordS3cr3t", "serverpasswordS3cr3t" },
    };
    for (const auto& [line, shown] : cases) EXPECT_EQ(ScriptServer::MaskPasswords(line), shown) << line;
}

} // namespace
