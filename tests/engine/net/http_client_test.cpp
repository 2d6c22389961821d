// The platform's HTTP client on a loopback server: answers come back through
// the deliver function and never on the caller's stack, failures below HTTP
// are status 0 with a reason, timeouts hold, and a client destroyed with
// requests in flight delivers nothing, and libcurl is loaded by the first
// request, not before.
#include "engine/net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/platform/platform.h"

namespace {

using namespace std::chrono_literals;

// The engine's main-thread queue in miniature: deliveries wait here until the
// test drains them.
class Queue {
public:
    engine::DeliverFn deliver() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
            ready_.notify_all();
        };
    }
    // Runs what was delivered, waiting up to `timeout` for the first piece.
    int drain(std::chrono::milliseconds timeout = 5000ms) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !work_.empty(); });
        std::deque<std::function<void()>> run;
        run.swap(work_);
        lock.unlock();
        for (auto& w : run) w();
        return static_cast<int>(run.size());
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
};

// Whether libcurl is mapped into this process.
bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// Read when the test program starts, before any test has sent a request.
const bool kCurlMappedAtStart = curlMapped();

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("got " + req.get_header_value("Authorization"), "text/plain");
        });
        server.Put("/put", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_header("Retry-After", "  120 ");
            res.set_content(req.body, "application/json");
        });
        server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(700ms);
            res.set_content("late", "text/plain");
        });
        server.Get("/count", [this](const httplib::Request&, httplib::Response& res) {
            ++counted;
            res.set_content("counted", "text/plain");
        });
        server.set_keep_alive_timeout(1);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        client = platform.makeHttpClient(queue.deliver());
    }
    void TearDown() override {
        client.reset();
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    httplib::Server server;
    std::atomic<int> counted = 0;
    int port = 0;
    std::thread thread;
    engine::HeadlessBackend platform;
    Queue queue;
    std::unique_ptr<engine::HttpClient> client;
};

TEST_F(HttpClientTest, AnswersComeThroughTheQueueWithStatusBodyAndHeaders) {
    std::optional<engine::HttpResponse> got;
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    client->send({.method = "GET", .url = url("/echo"), .headers = {{"Authorization", "Bearer abc"}}},
                 [&](engine::HttpResponse r) {
                     ranOn = std::this_thread::get_id();
                     got = std::move(r);
                 });
    EXPECT_FALSE(got);  // never on the caller's stack
    ASSERT_EQ(queue.drain(), 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(ranOn, caller);  // the queue's owner ran it
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "got Bearer abc");

    client->send({.method = "PUT", .url = url("/put"), .body = R"({"score":-5})"},
                 [&](engine::HttpResponse r) { got = std::move(r); });
    ASSERT_EQ(queue.drain(), 1);
    EXPECT_EQ(got->status, 201);
    EXPECT_EQ(got->body, R"({"score":-5})");
    EXPECT_EQ(got->header("Retry-After"), "120");  // any case, without the blanks around it
    EXPECT_EQ(got->header("content-type"), "application/json");
    EXPECT_EQ(got->header("X-Missing"), "");
    EXPECT_EQ(client->pending(), 0u);
}

TEST(ResponseHeaders, LinesBecomeFieldsOfTheFinalAnswerOnly) {
    engine::HttpResponse r;
    for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 429 Too Many\r\n",
                             "Retry-After:\t7 \r\n", "DATE: Wed, 21 Oct 2015 07:28:00 GMT\r\n", "no colon\r\n",
                             ": no name\r\n", "Empty:\r\n", "\r\n"})
        engine::addResponseHeaderLine(r, line);
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"retry-after", "7"}, {"date", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"empty", ""}}));
    EXPECT_EQ(r.header("x-early"), "") << "a 1xx answer's fields are not the final answer's";
    // A flood of fields keeps the first ones only.
    for (int i = 0; i < 1000; ++i) engine::addResponseHeaderLine(r, "X-Flood: " + std::to_string(i));
    EXPECT_EQ(r.headers.size(), engine::HttpResponse::kMaxHeaders);
    EXPECT_EQ(r.header("retry-after"), "7");
}

TEST_F(HttpClientTest, FailuresBelowHttpAreStatusZeroWithAReason) {
    struct Case {
        std::string url;
        double timeout;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:1/refused", 2},  // nothing listens there
        {url("/slow"), 0.2},                // answers after the timeout
        {"ftp://127.0.0.1/file", 2},        // not a protocol the client speaks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<engine::HttpResponse> got;
        const auto start = std::chrono::steady_clock::now();
        client->send({.url = c.url, .timeoutSeconds = c.timeout}, [&](engine::HttpResponse r) { got = std::move(r); });
        ASSERT_EQ(queue.drain(), 1);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 0);
        EXPECT_FALSE(got->answered());
        EXPECT_FALSE(got->error.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(c.timeout + 1.0));
    }
}

// A value holding a line break would smuggle a header (or a request) past
// the one it was meant for: such a request is refused and nothing is sent.
TEST_F(HttpClientTest, AHeaderWithALineBreakIsRefusedAndNothingIsSent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Authorization", "Bearer abc\r\nX-Admin: 1"},
        {"Authorization", "Bearer abc\nX-Admin: 1"},
        {"Authorization", std::string("Bearer abc\0X-Admin: 1", 22)},
        {"X-Name\r\nX-Admin", "1"},
        {"X-A: b", "c"},
        {"", "c"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name + " / " + value);
        std::optional<engine::HttpResponse> got;
        client->send({.url = url("/count"), .headers = {{name, value}}}, [&](engine::HttpResponse r) { got = std::move(r); });
        EXPECT_FALSE(got);  // refused, but still never on the caller's stack
        ASSERT_EQ(queue.drain(), 1);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 0);
        EXPECT_TRUE(got->error.starts_with("refused: ")) << got->error;
    }
    // The same client still sends what is sound.
    std::optional<engine::HttpResponse> good;
    client->send({.url = url("/count"), .headers = {{"Authorization", "Bearer abc"}}},
                 [&](engine::HttpResponse r) { good = std::move(r); });
    ASSERT_EQ(queue.drain(), 1);
    EXPECT_EQ(good->status, 200);
    EXPECT_EQ(counted.load(), 1);
}

TEST_F(HttpClientTest, ADestroyedClientDeliversNothing) {
    std::atomic<int> calls = 0;
    for (int i = 0; i < 4; ++i)
        client->send({.url = url("/slow"), .timeoutSeconds = 5}, [&](engine::HttpResponse) { ++calls; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(client->pending(), 4u);
    client.reset();  // returns without waiting for the slow answers
    EXPECT_EQ(queue.drain(200ms), 0);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(HttpClientTest, LibcurlIsLoadedByTheFirstRequestNotBefore) {
    EXPECT_FALSE(kCurlMappedAtStart);  // not linked in: nothing maps it before main
    std::optional<engine::HttpResponse> got;
    client->send({.url = url("/echo")}, [&](engine::HttpResponse r) { got = std::move(r); });
    ASSERT_EQ(queue.drain(), 1);
    EXPECT_EQ(got->status, 200);
    EXPECT_TRUE(curlMapped());
}

TEST(UrlEncode, OutsideTextCannotChangeThePath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com.quernfold.zigzag", "com.quernfold.zigzag"},
        {"a-b_c~d", "a-b_c~d"},
        {"../players", "..%2Fplayers"},
        {"x?limit=100&y", "x%3Flimit%3D100%26y"},
        {"a b#c", "a%20b%23c"},
        {"\xc3\xa9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(engine::urlEncode(text), encoded) << text;
}

}  // namespace
