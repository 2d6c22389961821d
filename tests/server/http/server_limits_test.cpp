// zigzag-server against hostile clients, over raw loopback sockets: request
// smuggling ingredients, header floods, crowds of idle and slow connections,
// a second server on the same address, and the security headers.
#include "support/processes.hpp"

#include <service/token.hpp>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace {

using testing_support::ServerProcess;

int connectTo(int port) {
    const int fd = testing_support::connectLoopback(port);
    if (fd < 0) return -1;
    // Only a guard against a hung test: no assertion depends on it.
    timeval guard{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything the server sends until it closes the connection; `closed` tells
// whether it did (rather than the guard running out).
std::string readToEnd(int fd, bool& closed) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        closed = n == 0 || errno == ECONNRESET;
        return out;
    }
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void raiseOwnDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

class Limits : public ::testing::Test {
protected:
    void SetUp() override { server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--db", (dir_.path() / "l.db").string()}); }
    int port() const { return server_->port(); }

    testing_support::TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
};

// Each request hides a second one; a server that reads the message as a
// front end might not would answer that one too.
TEST_F(Limits, SmugglingIngredientsAreRefusedAndTheConnectionClosed) {
    const std::string hidden = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string post = "POST /v1/players HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"both lengths, length first", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden},
        {"both lengths, chunked first", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + hidden},
        {"two different lengths", post + "Content-Length: 2\r\nContent-Length: 39\r\n\r\n{}" + hidden},
        {"a list of different lengths", post + "Content-Length: 2, 39\r\n\r\n{}" + hidden},
        {"a length of letters", post + "Content-Length: abc\r\n\r\n{}" + hidden},
        {"a length in exponent form", post + "Content-Length: 2e0\r\n\r\n{}" + hidden},
        {"a signed length", post + "Content-Length: +2\r\n\r\n{}" + hidden},
        {"a negative length", post + "Content-Length: -1\r\n\r\n{}" + hidden},
        {"chunk data without its CRLF", post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}0\r\n\r\n" + hidden},
        {"a chunk size of letters", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n" + hidden},
        {"a coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\n" + hidden},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden},
        {"a header line without a colon", "GET /v1/health HTTP/1.1\r\nHost: x\r\nNoColonHere\r\n\r\n" + hidden},
        {"a space before the colon", "GET /v1/health HTTP/1.1\r\nHost: x\r\nContent-Length : 0\r\n\r\n" + hidden},
        {"a NUL in Authorization",
         "GET /v1/players/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ab" + std::string(1, '\0') + "cd\r\n\r\n" + hidden},
        {"a bare LF line end", "GET /v1/health HTTP/1.1\nHost: x\n\n" + hidden},
        {"a control character in a value", "GET /v1/health HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n" + hidden},
    };
    for (const auto& c : cases) {
        const int fd = connectTo(port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, c.bytes)) << c.what;
        bool closed = false;
        const std::string reply = readToEnd(fd, closed);
        close(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << c.what << ":\n" << reply;
        EXPECT_EQ(count(reply, "HTTP/1.1 "), 1u) << c.what << ": the hidden request was answered:\n" << reply;
        EXPECT_TRUE(closed) << c.what;
        EXPECT_NE(reply.find("\"error\""), std::string::npos) << c.what;
    }
    // The same framing done right: both requests are answered on one connection.
    const int fd = connectTo(port());
    ASSERT_TRUE(sendAll(fd, post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + hidden +
                                "GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    const std::string reply = readToEnd(fd, closed);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 201 ", 0), 0u) << reply;
    EXPECT_EQ(count(reply, "HTTP/1.1 200 "), 2u) << reply;
}

TEST_F(Limits, OversizedRequestPartsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    std::string manyFields = "GET /v1/health HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 10000; ++i) manyFields += "A: b\r\n";
    std::string someFields = "GET /v1/health HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100; ++i) someFields += "A: b\r\n";
    const Case cases[] = {
        {"10 000 header fields", manyFields + "\r\n", 431},
        {"100 small header fields", someFields + "\r\n", 431},
        {"one 9 KiB header", "GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"a 3 KB target", "GET /v1/health?" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"a 9 KB request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 431},
        {"a declared 5 MB body",
         "PUT /v1/leaderboards/main/scores/me HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        const int fd = connectTo(port());
        ASSERT_TRUE(sendAll(fd, c.bytes)) << c.what;
        bool closed = false;
        const std::string reply = readToEnd(fd, closed);
        close(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what << ":\n" << reply.substr(0, 200);
        EXPECT_TRUE(closed) << c.what;
    }
    // 20 fields are fine.
    std::string fine = "GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    for (int i = 0; i < 20; ++i) fine += "A: b\r\n";
    const int fd = connectTo(port());
    ASSERT_TRUE(sendAll(fd, fine + "\r\n"));
    bool closed = false;
    EXPECT_EQ(readToEnd(fd, closed).rfind("HTTP/1.1 200 ", 0), 0u);
    close(fd);
}

// One connection streaming header lines forever is cut off after a few
// kilobytes, not read into memory without end: the server answers 431 or
// closes the connection (a server that merely stops reading is no cut).
TEST_F(Limits, AHeaderFloodEndsItsConnection) {
    const int fd = connectTo(port());
    ASSERT_TRUE(sendAll(fd, "GET /v1/health HTTP/1.1\r\nHost: x\r\n"));
    const std::string line = "X-Flood: " + std::string(8 * 1024 - 11, 'f') + "\r\n";
    std::size_t sent = 0;
    bool stopped = false;  // the server no longer takes the flood, or has said something
    while (!stopped && sent < (256u << 20)) {  // the bound only ends a server that never cuts
        if (sendAll(fd, line)) sent += line.size();
        else stopped = true;  // closed under us, or the guard ran out on a server that stopped reading
        char byte;
        const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) stopped = true;
    }
    ASSERT_TRUE(stopped) << "256 MiB of header lines were read";
    bool closed = false;
    const std::string reply = readToEnd(fd, closed);
    close(fd);
    EXPECT_TRUE(closed) << "the server stopped reading but kept the connection";
    if (!reply.empty()) {
        EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply;
    }
    // What the server read before cutting fits in the socket buffers and its limit.
    EXPECT_LT(sent, 16u << 20);
    httplib::Client c("127.0.0.1", port());
    auto health = c.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// Far more idle and slow connections than any pool has threads; a player's
// request is still answered, and nobody is dropped to make room: a slow
// connection stays open (its request may take an hour here) and an idle one
// is closed only once its idle time (5 s) has passed, however long the crowd
// took to gather.
TEST_F(Limits, ACrowdOfIdleAndSlowConnectionsLocksNobodyOut) {
    raiseOwnDescriptorLimit();
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--db", (dir_.path() / "crowd.db").string(), "--timeout", "3600"});
    using Clock = std::chrono::steady_clock;
    struct Member {
        int fd;
        bool slow;
        Clock::time_point opened;
    };
    std::vector<Member> crowd;
    for (int i = 0; i < 2000; ++i) {
        const int fd = connectTo(port());
        ASSERT_GE(fd, 0) << "connection " << i;
        crowd.push_back({fd, i % 3 == 0, Clock::now()});
        if (crowd.back().slow) sendAll(fd, "GET /v1/hea");  // slow: a request begun, never finished
    }
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(30, 0);  // a guard: locked-out requests would wait for the crowd's timeouts
    for (int i = 0; i < 5; ++i) {
        auto created = c.Post("/v1/players", "{}", "application/json");
        ASSERT_TRUE(created) << "request " << i;
        EXPECT_EQ(created->status, 201);
    }
    int slowOpen = 0, idleOpen = 0, closedEarly = 0;
    for (const Member& m : crowd) {
        char byte;
        const ssize_t n = recv(m.fd, &byte, 1, MSG_DONTWAIT);
        const bool open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        (m.slow ? slowOpen : idleOpen) += open;
        // Closed, then after the check began: its age now bounds its age then from above.
        if (!open && !m.slow && Clock::now() - m.opened < std::chrono::milliseconds(4500)) ++closedEarly;
    }
    EXPECT_EQ(slowOpen, 667) << "slow connections were dropped";
    EXPECT_EQ(closedEarly, 0) << "idle connections were closed before their idle time (" << idleOpen << " still open)";
    for (const Member& m : crowd) close(m.fd);
}

// Busy keep-alive clients, more than the server has threads, each sending
// its next request as soon as the last is answered, and a crowd trickling
// one byte a second: a newcomer is still answered, and every trickler is
// closed by the limit on a request's time (their requests are far from any
// size limit, and nobody sends them an answer).
TEST_F(Limits, BusyClientsAndTricklersLockNobodyOut) {
    raiseOwnDescriptorLimit();
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--db", (dir_.path() / "busy.db").string(), "--threads", "2", "--timeout", "2"});
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> answered(8);
    std::atomic<int> busyFailures{0};
    std::vector<std::thread> busy;
    struct Joined {  // the busy clients end with the test, however it ends
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joined() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } joined{stop, busy};
    for (std::size_t i = 0; i < answered.size(); ++i)
        busy.emplace_back([&, i] {
            httplib::Client keep("127.0.0.1", port());
            keep.set_keep_alive(true);
            while (!stop.load()) {
                auto r = keep.Get("/v1/health");
                if (r && r->status == 200) ++answered[i];
                else ++busyFailures;
            }
        });
    // Each trickler's request would take minutes at a byte a second.
    const std::string slowRequest = "GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(400, 'p') + "\r\n\r\n";
    struct Trickler {
        int fd;
        std::size_t sent = 0;
        bool closed = false;
        std::string heard;
    };
    std::vector<Trickler> tricklers;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(port());
        ASSERT_GE(fd, 0) << "trickler " << i;
        tricklers.push_back({fd, 0, false, {}});
    }
    // One byte a second to each that is still open; returns how many are.
    auto trickle = [&] {
        int open = 0;
        for (Trickler& t : tricklers) {
            if (t.closed) continue;
            char reply[512];
            const ssize_t n = recv(t.fd, reply, sizeof reply, MSG_DONTWAIT);
            if (n > 0) t.heard.append(reply, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno == ECONNRESET) ||
                send(t.fd, &slowRequest[t.sent], 1, MSG_NOSIGNAL) != 1) {
                t.closed = true;
                continue;
            }
            ++t.sent;
            ++open;
        }
        return open;
    };
    trickle();
    // The trickling goes on while the newcomer asks.
    std::atomic<bool> asked{false};
    std::thread trickling([&] {
        while (!asked.load() && trickle() > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    httplib::Client newcomer("127.0.0.1", port());
    newcomer.set_read_timeout(30, 0);  // a guard only
    auto created = newcomer.Post("/v1/players", "{}", "application/json");
    asked = true;
    trickling.join();
    ASSERT_TRUE(created) << "the newcomer was locked out";
    EXPECT_EQ(created->status, 201);
    // Trickle on until the server has closed them all (bounded far below
    // the request's length: a server without the limit fails here).
    for (int second = 0; second < 120 && trickle() > 0; ++second) std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (auto& t : busy) t.join();
    busy.clear();
    int closed = 0;
    for (const Trickler& t : tricklers) {
        closed += t.closed;
        EXPECT_LT(t.sent, slowRequest.size());
        // Cut by time: no answer, or the one for a request too slow.
        EXPECT_TRUE(t.heard.empty() || t.heard.rfind("HTTP/1.1 408 ", 0) == 0) << t.heard;
        close(t.fd);
    }
    EXPECT_EQ(closed, 200) << "tricklers were never closed";
    for (std::size_t i = 0; i < answered.size(); ++i) EXPECT_GT(answered[i].load(), 0) << "busy client " << i;
    EXPECT_EQ(busyFailures.load(), 0);
}

TEST_F(Limits, ASecondServerOnTheSameAddressFailsToStart) {
    const std::string binary = std::string(ZIGZAG_BINARY_DIR) + "/zigzag-server";
    const auto out = dir_.path() / "second.log";
    int status = 0;
    const pid_t second = testing_support::spawn(
        {binary, "--db", (dir_.path() / "second.db").string(), "--listen", "127.0.0.1:" + std::to_string(port())}, out);
    // A guard only: a second server that shares the port runs on instead of exiting.
    for (int i = 0; i < 600 && waitpid(second, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(second, &status, WNOHANG) == 0) {
        ADD_FAILURE() << "the second server started";
        testing_support::stopProcess(second, SIGKILL);
        return;
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ ERROR zigzag-server: failed: cannot listen on 127\.0\.0\.1:)" +
                                                      std::to_string(port()) + ": Address already in use\n")))
        << text;
    // The first one still has the port to itself.
    for (int i = 0; i < 20; ++i) {
        httplib::Client c("127.0.0.1", port());
        auto r = c.Get("/v1/health");
        ASSERT_TRUE(r);
        EXPECT_EQ(nlohmann::json::parse(r->body)["store"], "sqlite");
    }
}

TEST(SecurityHeaders, ThePageAndTheApiCarryThem) {
    testing_support::TempDir dir;
    const auto web = dir.path() / "web";
    std::filesystem::create_directories(web);
    const std::string script = "\nconsole.log('inline');\n", style = "\nbody { margin: 0; }\n";
    std::ofstream(web / "index.html") << "<!doctype html><style>" << style << "</style><script>" << script
                                      << "</script><script src=\"x.js\"></script>";
    std::ofstream(web / "game.js") << "console.log('game');";
    ServerProcess server({"--db", (dir.path() / "h.db").string(), "--web", web.string()});
    httplib::Client c("127.0.0.1", server.port());
    for (const char* path : {"/", "/game.js", "/v1/health", "/v1/nothing"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << path;
        EXPECT_EQ(r->get_header_value("Cross-Origin-Opener-Policy"), "same-origin") << path;
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << path;
        EXPECT_EQ(r->get_header_value_count("Content-Security-Policy"), 1u) << path;
    }
    const std::string api = c.Get("/v1/health")->get_header_value("Content-Security-Policy");
    EXPECT_NE(api.find("default-src 'none'"), std::string::npos) << api;
    const std::string page = c.Get("/")->get_header_value("Content-Security-Policy");
    for (const std::string& allowed :
         {"'sha256-" + service::sha256Base64(script) + "'", "'sha256-" + service::sha256Base64(style) + "'",
          std::string("script-src 'self'"), std::string("'wasm-unsafe-eval'")})
        EXPECT_NE(page.find(allowed), std::string::npos) << allowed << " in " << page;
    // Script files run from their own tags ('self'); none is allowed as inline text.
    EXPECT_EQ(page.find(service::sha256Base64("console.log('game');")), std::string::npos) << page;
    EXPECT_EQ(page.find("unsafe-inline"), std::string::npos) << page;
}

}  // namespace
