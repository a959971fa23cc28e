#pragma once

// TCP over IPv4 with POSIX sockets: the few operations the script server and its clients need.
// Every socket made here is close-on-exec, so a started program never inherits a connection.

#include <cstddef>
#include <string>

namespace platform {

// An owned file descriptor, closed when the object goes or by close().
class UniqueFd {
    int fd_ = -1;

public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();
};

// A listening TCP socket, non-blocking, on the port of 127.0.0.1 (loopback_only) or of every
// local IPv4 address; port 0 takes a free port. Invalid on failure, with the system's reason
// ("Address already in use") in reason.
UniqueFd open_tcp_listener(int port, bool loopback_only, int backlog, std::string& reason);

// The local port a socket is bound to; 0 when it cannot be read.
int local_port(int fd);

// Takes a connection waiting on a listening socket, as a non-blocking socket that sends small
// writes at once (no Nagle delay). Invalid when none is waiting or the accept failed.
UniqueFd accept_connection(int listen_fd);

// A blocking connection to an IPv4 address given as dotted text, small writes sent at once.
// Invalid on failure, with the system's reason in reason.
UniqueFd connect_tcp(const std::string& address, int port, std::string& reason);

// Waits up to timeout_ms (negative: without limit) until fd is readable (or closed by the peer)
// or wake_fd, when not negative, is readable. Returns 1 when fd is ready, 2 when only wake_fd
// is, 0 on time-out, -1 on failure.
int wait_readable(int fd, int wake_fd, int timeout_ms);

// Sends every byte, waiting with poll() for room in the socket when it is full; a wait that
// passes timeout_ms without any room gives up. False when the peer failed, left, or did not
// take the data in time. A peer that has gone never raises SIGPIPE.
bool send_all(int fd, const void* data, size_t size, int timeout_ms);

// Overwrites memory with zeros in a way the compiler may not drop.
void wipe_memory(void* data, size_t size);

// A wake-up signal for a thread waiting in poll(): any thread sets it, the waiter polls its fd
// beside its sockets and clears it.
class WakeEvent {
    UniqueFd fd_;

public:
    // false when the event could not be made
    bool open();
    void close() { fd_.close(); }
    int fd() const { return fd_.get(); }
    void signal();
    void clear();
};

} // namespace platform
