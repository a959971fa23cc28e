#include "platform/Sockets.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct SocketPair {
    platform::UniqueFd a, b;
    SocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            a = platform::UniqueFd(fds[0]);
            b = platform::UniqueFd(fds[1]);
        }
    }
};

// A reply larger than the socket takes at once is completed while the peer reads; a peer that
// has gone fails the send instead of ending the program with SIGPIPE; a peer that takes nothing
// fails it after the time-out.
TEST(PlatformSockets, SendAllCompletesOrFails)
{
    const std::string reply(8 << 20, 'r');
    {
        SocketPair pair;
        ASSERT_TRUE(pair.a.valid());
        std::string received;
        std::thread reader([&] {
            char buffer[65536];
            ssize_t got;
            while ((got = read(pair.b.get(), buffer, sizeof(buffer))) > 0) received.append(buffer, static_cast<size_t>(got));
        });
        EXPECT_TRUE(platform::send_all(pair.a.get(), reply.data(), reply.size(), 20000));
        pair.a.close();
        reader.join();
        EXPECT_EQ(received, reply);
    }
    {
        SocketPair pair;
        pair.b.close();
        EXPECT_FALSE(platform::send_all(pair.a.get(), "x", 1, 20000));
        EXPECT_FALSE(platform::send_all(pair.a.get(), "x", 1, 20000));
    }
    {
        SocketPair pair;
        EXPECT_FALSE(platform::send_all(pair.a.get(), reply.data(), reply.size(), 10));
    }
}

TEST(PlatformSockets, ListenerAndConnection)
{
    std::string reason;
    platform::UniqueFd listener = platform::open_tcp_listener(0, true, 5, reason);
    ASSERT_TRUE(listener.valid()) << reason;
    const int port = platform::local_port(listener.get());
    ASSERT_GT(port, 0);

    // the port is taken: a second listener fails with the system's reason
    platform::UniqueFd second = platform::open_tcp_listener(port, true, 5, reason);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(reason, "Address already in use");

    EXPECT_FALSE(platform::accept_connection(listener.get()).valid()); // none waiting
    platform::UniqueFd client = platform::connect_tcp("127.0.0.1", port, reason);
    ASSERT_TRUE(client.valid()) << reason;
    ASSERT_EQ(platform::wait_readable(listener.get(), -1, 20000), 1);
    platform::UniqueFd accepted = platform::accept_connection(listener.get());
    ASSERT_TRUE(accepted.valid());

    platform::WakeEvent wake;
    ASSERT_TRUE(wake.open());
    EXPECT_EQ(platform::wait_readable(accepted.get(), wake.fd(), 0), 0);
    wake.signal();
    EXPECT_EQ(platform::wait_readable(accepted.get(), wake.fd(), 20000), 2);
    wake.clear();
    EXPECT_TRUE(platform::send_all(client.get(), "hi", 2, 20000));
    EXPECT_EQ(platform::wait_readable(accepted.get(), wake.fd(), 20000), 1);

    EXPECT_FALSE(platform::connect_tcp("not an address", port, reason).valid());
}

} // namespace
