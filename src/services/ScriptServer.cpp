#include "services/ScriptServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <system_error>

namespace {

const char* const remote_password_message = "remote clients need a password: serverpassword";

bool valid_port(int port) { return port >= 1 && port <= 65535; }

} // namespace

ScriptServer::ScriptServer(ScriptServerOwner& owner_, int recv_sleep_ms, int buffer_size)
    : owner(owner_), recv_sleep(recv_sleep_ms < 0 ? 0 : recv_sleep_ms),
      receive_buffer(static_cast<size_t>(buffer_size > 0 ? buffer_size : default_buffer_size))
{
    // without the event the loop still ends, at its next time-out
    wake.open();
}

ScriptServer::~ScriptServer()
{
    {
        std::lock_guard<std::mutex> lock(control_mutex);
        running.store(false);
        wake.signal();
        JoinLoop();
    }
    CloseAll();
    std::lock_guard<std::mutex> lock(settings_mutex);
    platform::wipe_memory(password.data(), password.size());
}

void ScriptServer::JoinLoop()
{
    if (!loop_thread.joinable()) return;
    if (loop_thread.get_id() == std::this_thread::get_id()) loop_thread.detach();
    else loop_thread.join();
}

ErrorRecord ScriptServer::Start(int port_, const std::string& password_, bool allow_remote_)
{
    ErrorRecord error("ScriptServer::Start");
    if (!valid_port(port_)) return error.set_error(ERRCODE_OUTOFBOUNDS);
    if (allow_remote_ && password_.empty()) {
        owner.PrintScriptServerError(remote_password_message);
        return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    }

    std::lock_guard<std::mutex> lock(control_mutex);
    bool address_changed;
    {
        std::lock_guard<std::mutex> settings_lock(settings_mutex);
        address_changed = port != port_ || allow_remote != allow_remote_;
        port = port_;
        allow_remote = allow_remote_;
        platform::wipe_memory(password.data(), password.size());
        password = password_;
    }

    if (loop_thread.joinable()) {
        // Running, or a stop asked by a command of the server's own client that has not yet
        // returned: the loop goes on with the new settings.
        if (running.load() || in_command.load()) {
            running.store(true);
            if (address_changed) {
                relisten.store(true);
                wake.signal();
            }
            return error;
        }
        // a loop that is ending: let it close its sockets first
        JoinLoop();
    }

    relisten.store(false);
    listen_failure_shown = false;
    // The first attempt is made here, so that the caller sees at once whether the port could be
    // taken; the loop retries when it could not.
    Listen();
    running.store(true);
    try {
        loop_thread = std::thread(&ScriptServer::Loop, this);
    }
    catch (const std::system_error&) {
        running.store(false);
        CloseAll();
        return error.set_error(ERRCODE_FAILED);
    }
    return error;
}

void ScriptServer::Stop()
{
    std::lock_guard<std::mutex> lock(control_mutex);
    if (!loop_thread.joinable()) return;
    running.store(false);
    wake.signal();
    // From the loop's own command (or its thread) only the flag is cleared: the loop sends the
    // command's reply and then closes the sockets. Waiting here would wait for ourselves.
    if (in_command.load() || loop_thread.get_id() == std::this_thread::get_id()) return;
    JoinLoop();
}

ErrorRecord ScriptServer::SetPort(int port_)
{
    ErrorRecord error("ScriptServer::SetPort");
    if (!valid_port(port_)) return error.set_error(ERRCODE_OUTOFBOUNDS);
    {
        std::lock_guard<std::mutex> lock(settings_mutex);
        port = port_;
    }
    if (running.load()) {
        relisten.store(true);
        wake.signal();
    }
    return error;
}

int ScriptServer::GetPort() const
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    return port;
}

ErrorRecord ScriptServer::SetPassword(const std::string& password_)
{
    ErrorRecord error("ScriptServer::SetPassword");
    std::lock_guard<std::mutex> lock(settings_mutex);
    if (allow_remote && password_.empty()) {
        owner.PrintScriptServerError(remote_password_message);
        return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    }
    platform::wipe_memory(password.data(), password.size());
    password = password_;
    return error;
}

void ScriptServer::SetRecvSleep(int recv_sleep_ms)
{
    recv_sleep.store(recv_sleep_ms < 0 ? 0 : recv_sleep_ms);
}

std::string ScriptServer::MakeReply(const std::vector<std::string>& values)
{
    if (values.empty()) return "\t";
    std::string reply;
    for (const std::string& value : values) {
        reply += '\t';
        reply += value;
    }
    return reply;
}

bool ScriptServer::PasswordMatches(const char* message, size_t length, const std::string& password_, size_t& command_start)
{
    const size_t n = password_.size();
    // every byte of the password is compared, whatever the message holds
    unsigned difference = length > n ? 0u : 1u;
    for (size_t i = 0; i < n; i++) {
        const unsigned char m = i < length ? static_cast<unsigned char>(message[i]) : 0u;
        difference |= m ^ static_cast<unsigned char>(password_[i]);
    }
    command_start = n;
    return difference == 0;
}

bool ScriptServer::PasswordsEqual(const std::string& a, const std::string& b)
{
    const size_t n = std::max(a.size(), b.size());
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < n; i++) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}

void ScriptServer::SendStopped()
{
    static const char stopped[] = "\tstopped";
    std::lock_guard<std::mutex> lock(send_mutex);
    if (!client.valid()) return;
    // a client that does not take it is cut off; the loop then drops it
    if (!platform::send_all(client.get(), stopped, sizeof(stopped) - 1, send_timeout_ms)) shutdown(client.get(), SHUT_RDWR);
}

void ScriptServer::SendReply(const std::string& reply)
{
    std::lock_guard<std::mutex> lock(send_mutex);
    if (!client.valid()) return;
    if (!platform::send_all(client.get(), reply.data(), reply.size(), send_timeout_ms)) shutdown(client.get(), SHUT_RDWR);
}

void ScriptServer::DropClient()
{
    std::lock_guard<std::mutex> lock(send_mutex);
    if (client.valid()) {
        shutdown(client.get(), SHUT_WR);
        client.close();
    }
    client_connected.store(false);
}

void ScriptServer::CloseAll()
{
    DropClient();
    listener.close();
    listening_port.store(0);
}

bool ScriptServer::Listen()
{
    int listen_port;
    bool remote;
    {
        std::lock_guard<std::mutex> lock(settings_mutex);
        listen_port = port;
        remote = allow_remote;
    }
    std::string reason;
    listener = platform::open_tcp_listener(listen_port, !remote, listen_backlog, reason);
    if (!listener.valid()) {
        listening_port.store(0);
        if (!listen_failure_shown) {
            owner.PrintScriptServerError("Script server could not listen on port " + std::to_string(listen_port) + ": " +
                                         reason + ".");
            listen_failure_shown = true;
        }
        return false;
    }
    listen_failure_shown = false;
    listening_port.store(platform::local_port(listener.get()));
    return true;
}

void ScriptServer::Loop()
{
    while (running.load()) Pass();
    CloseAll();
}

void ScriptServer::Pass()
{
    if (relisten.exchange(false)) {
        // a new port or address: the client goes with the old one
        CloseAll();
        listen_failure_shown = false;
    }

    if (!listener.valid()) {
        if (!Listen()) {
            if (platform::wait_readable(wake.fd(), -1, listen_retry_ms) == 1) wake.clear();
        }
        return;
    }

    if (!client.valid()) {
        int ready = platform::wait_readable(listener.get(), wake.fd(), accept_wait_ms);
        if (ready == 2) wake.clear();
        if (ready != 1) return;
        platform::UniqueFd accepted = platform::accept_connection(listener.get());
        if (!accepted.valid()) return;
        std::lock_guard<std::mutex> lock(send_mutex);
        client = std::move(accepted);
        client_connected.store(true);
    }

    bool peer_closed = false;
    long length = ReceiveMessage(peer_closed);
    if (length > 0) RunMessage(static_cast<size_t>(length));
    if (peer_closed) DropClient();
}

long ScriptServer::ReceiveMessage(bool& peer_closed)
{
    int ready = platform::wait_readable(client.get(), wake.fd(), recv_sleep.load());
    if (ready == 2) wake.clear();
    if (ready == 0 || ready == 2) return -1;
    if (ready < 0) {
        DropClient();
        return -1;
    }

    char* buffer = receive_buffer.data();
    const size_t capacity = receive_buffer.size();
    size_t length = 0;
    bool overflow = false, failed = false;

    // Takes every byte waiting now. Past a full buffer the bytes are read over the buffer's start
    // and the message is dropped.
    auto take_waiting = [&]() {
        while (true) {
            char* destination = length < capacity ? buffer + length : buffer;
            const size_t room = length < capacity ? capacity - length : capacity;
            ssize_t got = recv(client.get(), destination, room, MSG_DONTWAIT);
            if (got > 0) {
                if (length < capacity) length += static_cast<size_t>(got);
                else overflow = true;
                continue;
            }
            if (got == 0) {
                peer_closed = true;
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
            return;
        }
    };

    take_waiting();
    // a segment or more: the rest of the message may be on its way; it ends with a quiet gap
    while (!peer_closed && !failed && (overflow || length >= static_cast<size_t>(segment_bytes))) {
        if (platform::wait_readable(client.get(), -1, recv_sleep.load()) != 1) break;
        take_waiting();
    }

    if (failed) {
        platform::wipe_memory(buffer, length);
        DropClient();
        peer_closed = false;
        return -1;
    }
    if (length == 0) return -1;
    if (overflow) {
        messages_received.fetch_add(1);
        platform::wipe_memory(buffer, capacity);
        return -1;
    }
    return static_cast<long>(length);
}

void ScriptServer::RunMessage(size_t length)
{
    messages_received.fetch_add(1);
    char* buffer = receive_buffer.data();
    const void* zero = std::memchr(buffer, 0, length);
    const size_t text_length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - buffer) : length;

    size_t command_start = 0;
    bool accepted;
    {
        std::lock_guard<std::mutex> lock(settings_mutex);
        accepted = PasswordMatches(buffer, text_length, password, command_start);
    }
    std::string command_line;
    if (accepted) command_line.assign(buffer + command_start, text_length - command_start);
    platform::wipe_memory(buffer, length);
    if (!accepted) return;

    std::vector<std::string> values;
    bool ran = false;
    // The interpreter's slot may be busy with a console command: that one finishes first. A
    // stop or a port change meanwhile gives up the command.
    while (running.load() && !relisten.load()) {
        in_command.store(true);
        ran = owner.RunScriptCommand(command_line, values);
        in_command.store(false);
        if (ran) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // after a port change the client is dropped at the next pass, and the reply with it
    if (ran && !relisten.load()) SendReply(MakeReply(values));
}
