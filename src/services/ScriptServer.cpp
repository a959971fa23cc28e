#include "services/ScriptServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "services/ProtectedText.h"

namespace {

const char* const remote_password_message = "remote clients need a password: serverpassword";
const char* const no_random_password_message =
    "Script server not started: no random password could be made (set one with serverpassword).";

void wipe_text(std::string& text)
{
    platform::wipe_memory(text.data(), text.size());
    text.clear();
}

bool valid_port(int port) { return port >= 1 && port <= 65535; }

} // namespace

ScriptServer::ScriptServer(ScriptServerOwner& owner_, int recv_sleep_ms, int buffer_size)
    : owner(owner_), recv_sleep(BoundedRecvSleep(recv_sleep_ms)),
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
    for (std::string* text : {&password, &stored_password, &run_password, &random_password}) wipe_text(*text);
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

    std::lock_guard<std::mutex> lock(control_mutex);
    bool address_changed;
    {
        std::lock_guard<std::mutex> settings_lock(settings_mutex);
        if (allow_remote_ && password_.empty() && run_password.empty()) {
            owner.PrintScriptServerError(remote_password_message);
            return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
        }
        address_changed = port != port_ || allow_remote != allow_remote_;
        port = port_;
        allow_remote = allow_remote_;
        wipe_text(stored_password);
        stored_password = password_;
        // every start of a stopped server makes a new random password
        if (!loop_thread.joinable()) wipe_text(random_password);
        if (!ChoosePassword()) {
            owner.PrintScriptServerError(no_random_password_message);
            return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
        }
        UpdatePasswordFile(listening_port.load());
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
    if (allow_remote && password_.empty() && run_password.empty()) {
        owner.PrintScriptServerError(remote_password_message);
        return error.set_error(ERRCODE_INCORRECTACTION_SILENT);
    }
    wipe_text(stored_password);
    stored_password = password_;
    if (!ChoosePassword()) {
        owner.PrintScriptServerError(no_random_password_message);
        return error.set_error(ERRCODE_FAILED);
    }
    UpdatePasswordFile(listening_port.load());
    return error;
}

void ScriptServer::SetRunPassword(const std::string& password_)
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    wipe_text(run_password);
    run_password = password_;
    if (!ChoosePassword()) owner.PrintScriptServerError(no_random_password_message);
    UpdatePasswordFile(listening_port.load());
}

bool ScriptServer::ChoosePassword()
{
    wipe_text(password);
    if (!stored_password.empty()) password = stored_password;
    else if (!run_password.empty()) password = run_password;
    else {
        if (random_password.empty()) random_password = RandomSecretText(random_password_length);
        // (without one the password stays empty, and an empty password takes no message)
        if (random_password.empty()) return false;
        password = random_password;
    }
    return true;
}

std::string ScriptServer::PasswordFileFor(int port_)
{
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        folder = runtime;
        if (folder.back() != '/') folder += '/';
        folder += "tavik";
    }
    else {
        const std::string key_file = ProtectedTextKeyFile();
        const size_t slash = key_file.rfind('/');
        if (slash == std::string::npos) return std::string();
        folder = key_file.substr(0, slash);
    }
    return folder + "/server-" + std::to_string(port_) + ".password";
}

std::string ScriptServer::PasswordFile() const
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    return password_file;
}

std::string ScriptServer::ListenFailure() const
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    return listen_failure;
}

void ScriptServer::RemovePasswordFile()
{
    if (password_file.empty()) return;
    ::unlink(password_file.c_str());
    password_file.clear();
}

void ScriptServer::UpdatePasswordFile(int listened_port)
{
    const bool wanted = listened_port > 0 && password == random_password && !random_password.empty();
    const std::string file = wanted ? PasswordFileFor(listened_port) : std::string();
    if (wanted && file == password_file) return;
    RemovePasswordFile();
    if (!wanted) return;

    const size_t slash = file.rfind('/');
    bool written = slash != std::string::npos && MakePrivateFolder(file.substr(0, slash));
    if (written && !CreatePrivateFile(file, random_password)) {
        // A file of this name that a killed run left behind (a regular file of this user, in
        // this user's private folder) is replaced; anything else is left alone.
        struct stat st {};
        written = errno == EEXIST && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                  ::unlink(file.c_str()) == 0 && CreatePrivateFile(file, random_password);
    }
    if (!written) {
        owner.PrintScriptServerError("Script server: the password file " + (file.empty() ? std::string("(no folder)") : file) +
                                     " could not be written; set a password with serverpassword.");
        return;
    }
    password_file = file;
    owner.PrintScriptServerNotice("Script server password (readable by this user only) in " + file);
}

int ScriptServer::BoundedRecvSleep(int recv_sleep_ms)
{
    return std::clamp(recv_sleep_ms, min_recv_sleep_ms, max_recv_sleep_ms);
}

void ScriptServer::SetRecvSleep(int recv_sleep_ms) { recv_sleep.store(BoundedRecvSleep(recv_sleep_ms)); }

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

std::string ScriptServer::MaskPasswords(const std::string& line)
{
    // words are split at any blank (a tab too), and compared in any case: a line that is no
    // command because of either still hides what follows the word
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; };
    std::vector<size_t> starts, ends;
    for (size_t i = 0; i < line.size();) {
        if (blank(line[i])) {
            i++;
            continue;
        }
        starts.push_back(i);
        while (i < line.size() && !blank(line[i])) i++;
        ends.push_back(i);
    }
    for (size_t w = 0; w < starts.size(); w++) {
        std::string name = line.substr(starts[w], ends[w] - starts[w]);
        name.erase(0, std::min(name.size(), name.find_first_not_of(">*~?")));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // the words the command shows in the clear
        size_t kept;
        if (name == "serverpassword") kept = 0;
        else if (name == "newinstance") kept = 2;
        else continue;
        // the text up to the first hidden word keeps its spacing
        const size_t hidden = w + 1 + kept;
        return hidden < starts.size() ? line.substr(0, starts[hidden]) + "****" : line;
    }
    return line;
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
    std::lock_guard<std::mutex> lock(settings_mutex);
    RemovePasswordFile();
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
        {
            std::lock_guard<std::mutex> lock(settings_mutex);
            listen_failure = "could not listen on port " + std::to_string(listen_port) + ": " + reason;
        }
        if (!listen_failure_shown) {
            owner.PrintScriptServerError("Script server could not listen on port " + std::to_string(listen_port) + ": " +
                                         reason + ".");
            listen_failure_shown = true;
        }
        return false;
    }
    listen_failure_shown = false;
    const int bound_port = platform::local_port(listener.get());
    std::lock_guard<std::mutex> lock(settings_mutex);
    listen_failure.clear();
    // the password file before the port is published: whoever sees the server listening finds
    // the password of this port, not a missing or earlier file
    UpdatePasswordFile(bound_port);
    listening_port.store(bound_port);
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
    // (a stop or a port change ends the wait at once: the message is then dropped)
    while (!peer_closed && !failed && (overflow || length >= static_cast<size_t>(segment_bytes))) {
        const int more = platform::wait_readable(client.get(), wake.fd(), recv_sleep.load());
        if (more == 2) {
            wake.clear();
            if (!running.load() || relisten.load()) {
                platform::wipe_memory(buffer, length < capacity ? length : capacity);
                return -1;
            }
            continue;
        }
        if (more != 1) break;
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
        // (an empty password, when no random one could be made, takes nothing)
        accepted = !password.empty() && PasswordMatches(buffer, text_length, password, command_start);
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
