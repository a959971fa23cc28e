/*
 * Wraps IPv4 TCP sockets, polling and an eventfd, with descriptors owned by UniqueFd so that early
 * returns release them. A server opens a listener, waits with wait_readable and takes connections
 * with accept_connection; a client uses connect_tcp. Either side writes with send_all. Another
 * thread can end a wait by signalling a WakeEvent whose descriptor was passed as wake_fd.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test, moving an object onto itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void UniqueFd::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

static std::string reason_of(int error)
{
    char buffer[256];
    // the GNU form returns the text, which may or may not be the buffer
    const char* text = strerror_r(error, buffer, sizeof(buffer));
    return text ? std::string(text) : std::string("error ") + std::to_string(error);
}

static void set_no_delay(int fd)
{
    int on = 1;
    // Turns off Nagle's algorithm, so small messages leave at once instead of waiting for earlier
    // data to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

UniqueFd open_tcp_listener(int port, bool loopback_only, int backlog, std::string& reason)
{
    reason.clear();
    // Port 0 is allowed: the system then picks a free port, which local_port reports.
    if (port < 0 || port > 65535) {
        reason = "port out of range";
        return UniqueFd();
    }
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid()) {
        reason = reason_of(errno);
        return UniqueFd();
    }
    // a restart on the same port must not wait for the old connections' TIME_WAIT to pass
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd.get(), backlog) != 0) {
        reason = reason_of(errno);
        return UniqueFd();
    }
    return fd;
}

int local_port(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

UniqueFd accept_connection(int listen_fd)
{
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here. The result is invalid when no connection is waiting.
    UniqueFd fd(accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.valid()) set_no_delay(fd.get());
    return fd;
}

UniqueFd connect_tcp(const std::string& address, int port, std::string& reason)
{
    reason.clear();
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // The cast above would turn port 70000 into 4464, but the range test rejects it before the
    // address is used. inet_pton takes dotted IPv4 addresses only, so host names end here too.
    if (port < 1 || port > 65535 || inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        reason = "bad address";
        return UniqueFd();
    }
    // Unlike accepted sockets, this one is blocking, so connect waits for the outcome.
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid()) {
        reason = reason_of(errno);
        return UniqueFd();
    }
    int result;
    do result = connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        reason = reason_of(errno);
        return UniqueFd();
    }
    set_no_delay(fd.get());
    return fd;
}

// Returns 1 when fd has an event, 2 when only wake_fd has, 0 on timeout or an interrupting signal,
// and -1 on error. A 0 can therefore come before the time is up.
int wait_readable(int fd, int wake_fd, int timeout_ms)
{
    pollfd fds[2] = { { fd, POLLIN, 0 }, { wake_fd, POLLIN, 0 } };
    const nfds_t count = wake_fd >= 0 ? 2 : 1;
    int result = poll(fds, count, timeout_ms);
    if (result < 0) return errno == EINTR ? 0 : -1;
    if (result == 0) return 0;
    // Any event counts, including hang-up and error, which the caller's next read will reveal. fd
    // goes first when both are ready; the wake event stays pending until cleared.
    if (fds[0].revents) return 1;
    return 2;
}

bool send_all(int fd, const void* data, size_t size, int timeout_ms)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_DONTWAIT makes the timeout below hold for blocking sockets too, and MSG_NOSIGNAL
        // turns a closed peer into an error return instead of SIGPIPE.
        ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd { fd, POLLOUT, 0 };
            // The timeout starts afresh at each wait, so it limits a stall, not the whole call.
            // After false, part of the data may already have been sent.
            int ready = poll(&pfd, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;                          // no room in time, or poll failed
            if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
            continue;
        }
        return false;
    }
    return true;
}

void wipe_memory(void* data, size_t size)
{
    // explicit_bzero is not optimised away, as a plain memset before a release might be.
    if (data && size) explicit_bzero(data, size);
}

bool WakeEvent::open()
{
    fd_ = UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    return fd_.valid();
}

void WakeEvent::signal()
{
    if (!fd_.valid()) return;
    uint64_t one = 1;
    ssize_t written = write(fd_.get(), &one, sizeof(one));
    (void)written; // a full counter already wakes the waiter
}

void WakeEvent::clear()
{
    if (!fd_.valid()) return;
    uint64_t value = 0;
    // One read takes the whole count and resets it to 0, so three signals need a single clear.
    ssize_t got = read(fd_.get(), &value, sizeof(value));
    (void)got; // nothing to read: already clear
}

} // namespace platform
