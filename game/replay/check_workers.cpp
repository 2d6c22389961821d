#include "replay/check_workers.h"

#if defined(__EMSCRIPTEN__)

namespace replay {

// The browser has no processes to fork: its checks are played in the page.
engine::Result<std::shared_ptr<const service::ReplayCheck>> openCheckWorkers(MakeCheck makeCheck, int) {
    return makeCheck();
}

}  // namespace replay

#else

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace replay {

namespace {

// The messages: a request is a 32-bit length and the replay's bytes; an
// answer is ok, won, level, seed, paths, steps and the reason's length and
// bytes. Both ends are this program, so numbers travel in its own byte order.
constexpr std::uint32_t kMaxMessage = 16u << 20;

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

template <class T>
void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T take(const std::string& in, std::size_t& at) {
    T v{};
    if (at + sizeof v <= in.size()) std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

bool sendMessage(int fd, std::string_view body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, body.data(), body.size());
}

bool readMessage(int fd, std::string& body) {
    std::uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size) || size > kMaxMessage) return false;
    body.resize(size);
    return readAll(fd, body.data(), size);
}

std::string encodeVerdict(const service::ReplayVerdict& v) {
    std::string out;
    put<std::uint8_t>(out, v.ok);
    put<std::uint8_t>(out, v.outcome.won);
    put<std::int32_t>(out, v.outcome.level);
    put<std::uint64_t>(out, v.outcome.seed);
    put<std::int32_t>(out, v.outcome.paths);
    put<std::int64_t>(out, v.outcome.steps);
    out += v.reason;
    return out;
}

bool decodeVerdict(const std::string& in, service::ReplayVerdict& v) {
    std::size_t at = 0;
    v.ok = take<std::uint8_t>(in, at) != 0;
    v.outcome.won = take<std::uint8_t>(in, at) != 0;
    v.outcome.level = take<std::int32_t>(in, at);
    v.outcome.seed = take<std::uint64_t>(in, at);
    v.outcome.paths = take<std::int32_t>(in, at);
    v.outcome.steps = take<std::int64_t>(in, at);
    if (at > in.size()) return false;
    v.reason = in.substr(at);
    return true;
}

// The checker's life: its check made, then one answer per request until the
// pool closes its socket. The first answer says whether the check was made.
[[noreturn]] void serve(int fd, const MakeCheck& makeCheck) {
    auto check = makeCheck();
    if (!check) {
        sendMessage(fd, "!" + check.error());
        ::_exit(1);
    }
    if (!sendMessage(fd, "ready")) ::_exit(1);
    std::string request;
    while (readMessage(fd, request)) {
        if (!sendMessage(fd, encodeVerdict((*check)->check(request)))) break;
    }
    ::_exit(0);
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
};

// Forks one checker, which makes its check while the caller goes on.
engine::Result<Worker> forkWorker(const MakeCheck& makeCheck) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return engine::Error{std::string("replay checker: socketpair: ") + std::strerror(errno)};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return engine::Error{std::string("replay checker: fork: ") + std::strerror(e)};
    }
    if (pid == 0) {
        // The checker: it goes when the pool's process goes, keeps only its
        // socket and the standard streams, and never leaves this function.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        if (::dup2(fds[1], 3) < 0) ::_exit(1);
        ::close_range(4, ~0u, 0);
        serve(3, makeCheck);
    }
    ::close(fds[1]);
    return Worker{pid, fds[0]};
}

void stopWorker(Worker& w) {
    if (w.fd >= 0) ::close(w.fd);  // the checker reads the end and leaves
    if (w.pid > 0) ::waitpid(w.pid, nullptr, 0);
    w = Worker{};
}

// Waits for a forked checker's first message: ready, or why it is not.
engine::Status awaitWorker(Worker& w) {
    std::string first;
    if (readMessage(w.fd, first) && first == "ready") return {};
    stopWorker(w);
    return engine::Error{first.size() > 1 && first[0] == '!' ? first.substr(1)
                                                             : std::string("replay checker: did not start")};
}

// Forks one checker and waits until it is ready.
engine::Result<Worker> startWorker(const MakeCheck& makeCheck) {
    auto w = forkWorker(makeCheck);
    if (!w) return w;
    if (engine::Status ready = awaitWorker(*w); !ready) return engine::Error{ready.error()};
    return w;
}


class CheckWorkers final : public service::ReplayCheck {
public:
    explicit CheckWorkers(MakeCheck makeCheck) : makeCheck_(std::move(makeCheck)) {}
    ~CheckWorkers() override {
        for (Worker& w : all_) stopWorker(w);
    }

    // Forks them all first, so that they make their checks at the same time,
    // then waits for each.
    engine::Status start(int processes) {
        all_.reserve(static_cast<std::size_t>(processes));
        for (int i = 0; i < processes; ++i) {
            auto w = forkWorker(makeCheck_);
            if (!w) return engine::Error{w.error()};  // the ones forked go with the pool
            all_.push_back(*w);
        }
        for (std::size_t i = 0; i < all_.size(); ++i) {
            if (engine::Status ready = awaitWorker(all_[i]); !ready) return ready;
            free_.push_back(i);
        }
        return {};
    }

    service::ReplayVerdict check(std::string_view bytes) const override {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [&] { return !free_.empty(); });
            slot = free_.back();
            free_.pop_back();
        }
        service::ReplayVerdict verdict;
        std::string answer;
        Worker& w = all_[slot];
        const bool answered = w.fd >= 0 && sendMessage(w.fd, bytes) && readMessage(w.fd, answer) &&
                              decodeVerdict(answer, verdict);
        if (!answered) {
            // The checker stopped with this replay: a new one takes its place.
            verdict = {};
            verdict.reason = std::string(service::reason::kDamaged) + ": the replay check stopped";
            stopWorker(w);
            if (auto fresh = startWorker(makeCheck_)) w = *fresh;  // else the slot answers this way from now on
        }
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(slot);
        }
        freed_.notify_one();
        return verdict;
    }

private:
    MakeCheck makeCheck_;
    // Each slot is used by one caller at a time (the one that took it off
    // the free list), so a slot's worker is read and replaced without the lock.
    mutable std::vector<Worker> all_;
    mutable std::mutex mutex_;
    mutable std::condition_variable freed_;
    mutable std::vector<std::size_t> free_;
};

}  // namespace

engine::Result<std::shared_ptr<const service::ReplayCheck>> openCheckWorkers(MakeCheck makeCheck, int processes) {
    auto pool = std::make_shared<CheckWorkers>(std::move(makeCheck));
    if (engine::Status s = pool->start(processes); !s) return engine::Error{s.error()};
    return std::shared_ptr<const service::ReplayCheck>(pool);
}

}  // namespace replay

#endif
