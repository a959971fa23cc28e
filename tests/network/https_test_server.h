#pragma once

// A local HTTPS server for the network tests: python3's http.server with ssl on 127.0.0.1, an
// unused port chosen by the system, and a certificate that openssl makes for the test (an EC key,
// the address 127.0.0.1 as its subject). Replies are written raw, byte for byte, from route files
// the test writes: the reply to "GET /a/b.php" or "POST /a/b.php" is the file routes/a/b.php; a
// route file named <route>.silent makes the server accept the request and never answer (for at
// most 20 s), one named <route>.trickle sends its reply one byte a second (a slow host); a path
// without a route gets a 404. Every request is appended to requests.log as
// "<method> <path> <version>", its headers, a blank line, the body, then a line "====".
//
// The server is ended (by its process id) when the object goes. Nothing but the loopback is used.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "network/HTTPTestSettings.h"

extern char** environ;

namespace https_test {

inline const char* server_script()
{
    return R"PY(
import http.server, os, socketserver, ssl, sys, time
root = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(os.path.join(root, "requests.log"), "ab") as log:
            log.write(self.requestline.encode() + b"\n" + bytes(self.headers) + body + b"\n====\n")
        route = os.path.join(root, "routes", self.path.lstrip("/").split("?")[0])
        if os.path.exists(route + ".silent"):
            time.sleep(20)
            return
        if os.path.isfile(route + ".trickle"):
            with open(route + ".trickle", "rb") as f:
                data = f.read()
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1)
            except Exception:
                pass
            self.close_connection = True
            return
        if os.path.isfile(route):
            with open(route, "rb") as f:
                self.wfile.write(f.read())
        else:
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
        self.wfile.flush()
        self.close_connection = True
    do_GET = handle_any
    do_POST = handle_any
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(root, "cert.pem"), os.path.join(root, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(root, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(root, "port.tmp"), os.path.join(root, "port"))
server.serve_forever()
)PY";
}

inline int run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for 127.0.0.1 (cert.pem, key.pem) in the folder.
inline bool make_certificate(const std::filesystem::path& folder)
{
    return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                (folder / "key.pem").string(), "-out", (folder / "cert.pem").string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1"}) == 0;
}

class Server {
public:
    std::filesystem::path root;
    int port = 0;
    pid_t pid = 0;

    explicit Server(const std::filesystem::path& folder) : root(folder)
    {
        std::filesystem::create_directories(root / "routes");
        if (!make_certificate(root)) return;
        std::ofstream(root / "server.py") << server_script();
        const std::string script = (root / "server.py").string(), dir = root.string();
        std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                                   const_cast<char*>(dir.c_str()), nullptr};
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            pid = 0;
            return;
        }
        // the server writes its port once it listens (at most 15 s)
        for (int i = 0; i < 300 && port == 0; i++) {
            std::ifstream f(root / "port");
            if (!(f >> port)) {
                port = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~Server()
    {
        http_test_settings::clear();
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    bool ready() const { return port > 0; }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }
    // points HTTPClient at this server (time-outs in ms, 0: the client's own)
    bool use(long connect_ms = 0, long exchange_ms = 0) const
    {
        http_test_settings::Settings s;
        s.caFile = (root / "cert.pem").string();
        s.baseAddress = base();
        s.connectTimeout_ms = connect_ms;
        s.exchangeTimeout_ms = exchange_ms;
        return http_test_settings::set(s);
    }

    // the raw reply to a path
    void route(const std::string& path, const std::string& raw) const
    {
        const std::filesystem::path file = root / "routes" / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << raw;
    }
    void silent(const std::string& path) const { route(path + ".silent", ""); }
    void trickle(const std::string& path, const std::string& raw) const { route(path + ".trickle", raw); }
    void unroute(const std::string& path) const { std::filesystem::remove(root / "routes" / path); }

    std::string requests() const
    {
        std::ifstream is(root / "requests.log", std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    void clear_requests() const { std::filesystem::remove(root / "requests.log"); }
};

// a status-200 reply with a Content-Length body
inline std::string ok(const std::string& body, const std::string& version = "HTTP/1.1")
{
    return version + " 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace https_test
