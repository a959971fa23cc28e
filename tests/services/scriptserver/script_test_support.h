#pragma once

// A stand-in for the simulation that owns a script server, and a script client over loopback.

#include "core/Threads.h"
#include "platform/Sockets.h"
#include "services/ScriptServer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

// Runs each command line on slot 4 of its own thread pool, joined, as the simulation does, and
// records the lines and the errors shown. The handler gives a command's return values.
class OwnerDouble : public Threads<OwnerDouble>, public ScriptServerOwner {
public:
    std::function<std::vector<std::string>(const std::string&)> handler;
    std::atomic<int> launch_tries { 0 };
    std::atomic<bool> release_blocker { false };

    ~OwnerDouble() override { stop_all_threads(); }

    bool RunScriptCommand(const std::string& command_line, std::vector<std::string>& return_values) override
    {
        launch_tries++;
        request_blocking_slot(THREADSLOT_COMMAND);
        std::vector<std::string> values;
        if (!single_call_launch(&OwnerDouble::ExecuteCommand, command_line, &values, THREADSLOT_COMMAND)) return false;
        return_values = std::move(values);
        return true;
    }

    void PrintScriptServerError(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        error_texts.push_back(text);
    }

    void PrintScriptServerNotice(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        notice_texts.push_back(text);
    }
    std::vector<std::string> notices()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notice_texts;
    }

    // Keeps slot 4 busy, as a long console command does, until release_blocker is set.
    void OccupyCommandSlot() { single_call_launch(&OwnerDouble::Blocker, THREADSLOT_COMMAND); }

    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return command_lines;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return error_texts;
    }

private:
    std::mutex mutex;
    std::vector<std::string> command_lines;
    std::vector<std::string> error_texts;
    std::vector<std::string> notice_texts;

    void ExecuteCommand(std::string command_line, std::vector<std::string>* values)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            command_lines.push_back(command_line);
        }
        if (handler) *values = handler(command_line);
    }

    void Blocker()
    {
        while (!release_blocker.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Points XDG_RUNTIME_DIR, where a server's random password file goes, at a private folder of
// the test run (made once); its path.
inline std::string use_test_runtime_folder()
{
    // removed when the test program ends
    static const struct Folder {
        std::string path;
        Folder()
        {
            std::string name = "/tmp/tavik-runtime-test-XXXXXX";
            if (mkdtemp(name.data())) path = name;
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } folder;
    setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    return folder.path;
}

// The random password a server listening on the port wrote for its clients; empty when there
// is no such file.
inline std::string read_password_file(int port)
{
    std::ifstream file(ScriptServer::PasswordFileFor(port), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text;
}

// Waits until the condition holds; the limit only guards against a hang, so it is generous for a
// machine busy with other test programs. A condition that asks the program something waits a
// few milliseconds between questions, leaving the program time for the work it is asked about.
template <typename Condition>
bool wait_until(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A port no one listens on now.
inline int free_port()
{
    std::string reason;
    platform::UniqueFd probe = platform::open_tcp_listener(0, true, 1, reason);
    return probe.valid() ? platform::local_port(probe.get()) : 0;
}

// A script client: one connection, sends and reads with generous limits.
struct ScriptClient {
    platform::UniqueFd fd;
    // put before every message sent (the server's password)
    std::string prefix;

    bool connect(int port, const std::string& address = "127.0.0.1")
    {
        std::string reason;
        fd = platform::connect_tcp(address, port, reason);
        return fd.valid();
    }

    bool send(const std::string& text)
    {
        const std::string message = prefix + text;
        return platform::send_all(fd.get(), message.data(), message.size(), 20000);
    }

    // Reads until size bytes came or the server closed the connection; what came.
    std::string read(size_t size)
    {
        std::string received;
        char buffer[65536];
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (received.size() < size && std::chrono::steady_clock::now() < limit) {
            if (platform::wait_readable(fd.get(), -1, 100) != 1) continue;
            ssize_t got = recv(fd.get(), buffer, std::min(sizeof(buffer), size - received.size()), 0);
            if (got <= 0) break;
            received.append(buffer, static_cast<size_t>(got));
        }
        return received;
    }

    // True when the server closed the connection with nothing more sent.
    bool closed_by_server() { return read(1).empty(); }

    // One command and its reply, the reply's length known beforehand.
    std::string round_trip(const std::string& message, size_t reply_size)
    {
        if (!send(message)) return "<send failed>";
        return read(reply_size);
    }
};

// True when nothing accepts connections on the port at the address.
inline bool refuses(int port, const std::string& address = "127.0.0.1")
{
    ScriptClient probe;
    return !probe.connect(port, address);
}
