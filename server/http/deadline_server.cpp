/*
 * Serves one accepted socket until it is closed. process_and_close_socket wraps it in a
 * DeadlineStream, waits for a request's first byte, sets the deadline with startRequest and hands
 * the stream to the library's process_request, which reads and writes through it. Waits for input
 * are cut to the time left before that deadline; waits for output have only the write timeout.
 */
#include "deadline_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as no limit; the cap of 1 << 30 ms (about 12
// days) keeps the value within an int.
int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// A hangup or socket error counts as ready, so that the recv or send that follows reports it
// rather than this looking like a timeout. A timeout of 0 only asks what is ready now.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
}

// An address of another family gives an empty `ip` and leaves `port` as it was.
void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

// A buffered socket stream whose reads fail once the current request's
// deadline passes. (The library reads request lines a byte at a time.)
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, int readTimeoutMs, int writeTimeoutMs)
        : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    void startRequest(Clock::time_point deadline) { deadline_ = deadline; }
    bool hasBuffered() const { return begin_ < end_; }

    bool is_readable() const override {
        // Bytes already in buffer_ are unknown to poll, so they are checked first. Past the
        // deadline the wait is 0.
        return begin_ < end_ || waitFor(fd_, POLLIN, std::min(readTimeoutMs_, millisecondsUntil(deadline_)));
    }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, writeTimeoutMs_); }

    // Hands out buffered bytes and refills only when none are left, so it may return less than
    // `size`. 0 means the peer ended its side, -1 a timeout or an error.
    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!is_readable()) return -1;
            ssize_t n;
            do {
                n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t taken = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, taken);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
            // ends the process. A partial send is returned as it is; the caller has to send the
            // rest.
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) addressOf(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) addressOf(addr, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    // Borrowed: process_and_close_socket closes it.
    int fd_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    Clock::time_point deadline_ = Clock::now();
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;  // the unread bytes of buffer_
};

int toMs(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

}  // namespace

void DeadlineServer::widenBacklog(int backlog) {
    // Calling listen again on a listening socket only changes its backlog; with no socket yet,
    // nothing happens.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, backlog);
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                          toMs(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        // An idle keep-alive connection waits for its next request's first
        // byte, in short slices so that a stopping server is not held up.
        if (!stream.hasBuffered()) {
            const auto idleUntil = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
            bool arrived = false;
            while (!arrived && svr_sock_ != INVALID_SOCKET && Clock::now() < idleUntil)
                arrived = waitFor(sock, POLLIN, std::min(100, millisecondsUntil(idleUntil)));
            if (!arrived) break;
        }
        // Set once input is waiting, so that idle time between requests does not count against the
        // request.
        stream.startRequest(Clock::now() + requestDeadline_);
        bool closed = false;
        // With keep_alive_max_count_ at 3, `left` runs 3, 2, 1, and the 1 tells the library that
        // this request is the connection's last.
        ok = process_request(stream, left == 1, closed, [&stream](httplib::Request& req) {
            stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
        });
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // The result of the last request handled, or false when none arrived.
    return ok;
}

}  // namespace server
