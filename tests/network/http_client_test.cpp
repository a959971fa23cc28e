// The HTTPS client against a local server: what goes on the wire, how replies are framed, and
// every way a request fails with the caller's reply text untouched.

#include <gtest/gtest.h>

#include "https_test_server.h"
#include "network/HTTPClient.h"

namespace {

class HTTPClientTest : public ::testing::Test {
protected:
    static inline https_test::Server* server = nullptr;

    static void SetUpTestSuite()
    {
        server = new https_test::Server(std::filesystem::path(::testing::TempDir()) / ("http_client_" + std::to_string(getpid())));
    }
    static void TearDownTestSuite()
    {
        const std::filesystem::path root = server->root;
        delete server;
        std::filesystem::remove_all(root);
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->ready());
        ASSERT_TRUE(server->use());
        server->clear_requests();
    }
    void TearDown() override { http_test_settings::clear(); }
};

TEST_F(HTTPClientTest, RepliesAreReadAsHTTPFramesThem)
{
    struct Case {
        const char* raw;
        const char* body;
    };
    const Case cases[] = {
        // one chunk, then the closing chunk
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
        // several chunks (sizes in hexadecimal) give the whole body
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n340\r\na\r\n 341 342\r\n\r\n0\r\n\r\n", "340 341 342\r\n"},
        // a Content-Length body is taken whole, not as a chunk size line
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n5\r\nabcdefghi", "5\r\nabcdefghi"},
        // status 200 in another HTTP version; the body ends with the connection
        {"HTTP/1.0 200 OK\r\n\r\nServer message: Entry received.", "Server message: Entry received."},
    };
    for (const Case& c : cases) {
        server->route("reply.php", c.raw);
        HTTPClient client("127.0.0.1");
        std::string reply = "old";
        EXPECT_TRUE(client.get_request("reply.php", reply)) << c.raw;
        EXPECT_EQ(reply, c.body) << c.raw;
    }
}

TEST_F(HTTPClientTest, RequestLinesAndBodiesOnTheWire)
{
    server->route("version.php", https_test::ok("340"));
    HTTPClient client("127.0.0.1");
    std::string reply;
    ASSERT_TRUE(client.get_request("version.php", reply));
    const std::string body = "version=340&x"; // 13 bytes
    ASSERT_TRUE(client.post_request("version.php", body, reply));
    EXPECT_EQ(reply, "340");

    const std::string log = server->requests();
    const size_t split = log.find("====\n");
    ASSERT_NE(split, std::string::npos);
    const std::string get = log.substr(0, split), post = log.substr(split + 5);
    EXPECT_EQ(get.rfind("GET /version.php HTTP/1.1\n", 0), 0u) << get;
    EXPECT_NE(get.find("Connection: close"), std::string::npos) << get;
    EXPECT_EQ(post.rfind("POST /version.php HTTP/1.1\n", 0), 0u) << post;
    EXPECT_NE(post.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << post;
    EXPECT_NE(post.find("Content-Length: 13"), std::string::npos) << post;
    // the body, exactly as given, and nothing after it
    EXPECT_NE(post.find("\n\nversion=340&x\n====\n"), std::string::npos) << post;
}

TEST_F(HTTPClientTest, FailuresLeaveTheReplyUnchanged)
{
    const char* const failing[] = {
        "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!",
        "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\n340",
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
        // announced beyond the 64 MiB a reply may hold
        "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nabc",
        // not HTTP at all
        "garbage",
    };
    for (const char* raw : failing) {
        server->route("reply.php", raw);
        HTTPClient client("127.0.0.1");
        std::string reply = "old";
        EXPECT_FALSE(client.get_request("reply.php", reply)) << raw;
        EXPECT_FALSE(client.post_request("reply.php", "a=b", reply)) << raw;
        EXPECT_EQ(reply, "old") << raw;
    }
}

TEST_F(HTTPClientTest, UnresolvedHostMakesNoConnection)
{
    server->route("version.php", https_test::ok("340"));
    HTTPClient client("no-such-host.invalid");
    EXPECT_FALSE(client.is_resolved());
    std::string reply = "old";
    EXPECT_FALSE(client.get_request("version.php", reply));
    EXPECT_FALSE(client.post_request("version.php", "version=340", reply));
    EXPECT_EQ(reply, "old");
    EXPECT_EQ(server->requests(), "");
    HTTPClient empty("");
    EXPECT_FALSE(empty.is_resolved());
}

TEST_F(HTTPClientTest, OnlyHttpsAddressesAreUsed)
{
    EXPECT_FALSE(HTTPClient::is_allowed_url("http://127.0.0.1/version.php"));
    EXPECT_FALSE(HTTPClient::is_allowed_url("ftp://127.0.0.1/version.php"));
    EXPECT_TRUE(HTTPClient::is_allowed_url("https://127.0.0.1/version.php"));
    // the test settings take only https on the loopback
    http_test_settings::Settings s;
    s.baseAddress = "http://127.0.0.1:" + std::to_string(server->port) + "/";
    EXPECT_FALSE(http_test_settings::set(s));
    s.baseAddress = "https://10.0.0.1:443/";
    EXPECT_FALSE(http_test_settings::set(s));
}

TEST_F(HTTPClientTest, CertificateOfAnotherIssuerIsRefused)
{
    server->route("version.php", https_test::ok("340"));
    const std::filesystem::path other = server->root / "other";
    std::filesystem::create_directories(other);
    ASSERT_TRUE(https_test::make_certificate(other));
    http_test_settings::Settings s;
    s.caFile = (other / "cert.pem").string();
    s.baseAddress = server->base();
    ASSERT_TRUE(http_test_settings::set(s));
    HTTPClient client("127.0.0.1");
    std::string reply = "old";
    EXPECT_FALSE(client.get_request("version.php", reply));
    EXPECT_EQ(reply, "old");
}

TEST_F(HTTPClientTest, SilentServerEndsWithTheTimeOut)
{
    server->silent("slow.php");
    ASSERT_TRUE(server->use(0, 300));
    HTTPClient client("127.0.0.1");
    std::string reply = "old";
    EXPECT_FALSE(client.post_request("slow.php", "a=b", reply));
    EXPECT_EQ(reply, "old");
}

TEST(PlainHostText, ControlCharactersGoAndOneLineOfAtMost200Remains)
{
    EXPECT_EQ(PlainHostText("2026-12-01\x1b[2J\x1b[31m red\r\nnext\tline\x07"), "2026-12-01 red next line");
    EXPECT_EQ(PlainHostText(std::string(300, 'x')).size(), 200u);
    EXPECT_EQ(PlainHostText("\n\n"), "");
    EXPECT_EQ(PlainHostText("a\x1b]0;title\x07" "b\x1b]2;t\x1b\\c\x1b(Bd"), "abcd");
}

} // namespace
