// zigzag-server as operators run it: /metrics on every store, the access
// log, the command line's usual forms and the systemd unit in the tree.
#include "support/made_replays.hpp"
#include "support/processes.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

using nlohmann::json;
using testing_support::ServerProcess;

// Runs the built zigzag-server as a child process and checks what it answers, logs and prints. The
// Operations suite repeats one test per store: SetUp starts the store, then a server pointed at
// it, and the test sends a fixed sequence of requests that must reappear in /metrics and the
// access log, so an added request changes the expected counts and indexes. runServer covers
// command lines that make the server exit, ServerProcess those that leave it running. The last
// test starts a server with the arguments of the systemd unit.
enum class Kind { Sqlite, Redis, Cluster };

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The samples of a text exposition: "name{labels}" -> value.
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Splits at the last space, since a label value may hold spaces of its own. Text after it
        // that is no number makes std::stod throw, which fails the test.
        const auto space = line.rfind(' ');
        out[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return out;
}

// Sends raw bytes and reads the answer until the server closes.
std::string exchangeRaw(int port, const std::string& bytes) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Limits each recv to 30 seconds; on expiry recv returns -1 and the loop below ends with what
    // has arrived so far.
    timeval guard{30, 0};  // only against a hung test
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    std::string out;
    // A failed connect or a short send leaves the result empty. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE that would end the test program.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        // recv gives 0 once the server has closed, so a request that leaves the connection open
        // would wait here for the timeout.
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

class Operations : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        std::vector<std::string> args{"--write-rate", "2", "--access-log", access().string()};
        if (GetParam() == Kind::Sqlite) {
            args.insert(args.end(), {"--db", (dir_.path() / "ops.db").string()});
        } else {
            // GTEST_SKIP returns from SetUp at once and the test body does not run, so the null
            // server_ is not used.
            if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
            if (GetParam() == Kind::Redis) {
                redis_ = std::make_unique<testing_support::RedisServer>();
                args.insert(args.end(), {"--redis", redis_->address()});
            } else {
                cluster_ = std::make_unique<testing_support::RedisCluster>();
                args.insert(args.end(), {"--redis", cluster_->seeds()});
            }
        }
        server_ = std::make_unique<ServerProcess>(args);
    }
    std::filesystem::path access() const { return dir_.path() / "access.log"; }

    // Members are destroyed in reverse order: the server first, then its store, and last the
    // folder with the database and the access log. Keep that order.
    testing_support::TempDir dir_;
    std::unique_ptr<testing_support::RedisServer> redis_;
    std::unique_ptr<testing_support::RedisCluster> cluster_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_P(Operations, MetricsCountRequestsByRouteAndStatusAndTheAccessLogHasEach) {
    httplib::Client c("127.0.0.1", server_->port());
    const std::string token = json::parse(c.Post("/v1/players", "{}", "application/json")->body)["token"];
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    ASSERT_EQ(c.Get("/v1/players/me", auth)->status, 200);
    ASSERT_EQ(c.Get("/v1/players/me", auth)->status, 200);
    // More than a fresh account can have: refused by the default plausibility limit.
    ASSERT_EQ(c.Put("/v1/leaderboards/main/scores/me", auth, testing_support::scoreBody(1000000000), "application/json")->status,
              422);
    // Tallies the answers by status, because how many pass before the limit of 2 bites depends on
    // timing; the metrics are compared with this tally.
    std::map<int, int> writes;
    for (int i = 0; i < 6; ++i)
        ++writes[c.Put("/v1/leaderboards/main/scores/me", auth, testing_support::scoreBody(3), "application/json")->status];
    ASSERT_GT(writes[429], 0);
    ASSERT_EQ(c.Get("/v1/nothing/here")->status, 404);
    // The 9000-byte header value draws a 431. A raw socket sends exactly these bytes and shows the
    // reply up to the close.
    const std::string flood = "GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n";
    ASSERT_EQ(exchangeRaw(server_->port(), flood).rfind("HTTP/1.1 431 ", 0), 0u);

    auto scrape = c.Get("/metrics");
    ASSERT_TRUE(scrape);
    EXPECT_EQ(scrape->status, 200);
    EXPECT_EQ(scrape->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    auto m = samples(scrape->body);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="createPlayer",status="201"})"], 1);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="me",status="200"})"], 2);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="submitScore",status="422"})"], 1);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="submitScore",status="200"})"], writes[200]);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="submitScore",status="429"})"], writes[429]);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="other",status="404"})"], 1);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="refused",status="431"})"], 1);
    EXPECT_EQ(m[R"(zigzag_rate_limited_total{limit="writes"})"], writes[429]);
    EXPECT_EQ(m[R"(zigzag_rate_limited_total{limit="accounts"})"], 0);
    EXPECT_EQ(m[R"(zigzag_implausible_total)"], 1);
    EXPECT_EQ(m[R"(zigzag_store_errors_total)"], 0);
    EXPECT_GE(m[R"(zigzag_open_connections)"], 1);
    // The histogram of a route: cumulative buckets ending in its count.
    double previous = 0;
    for (const char* le : {"0.0005", "0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5"}) {
        const std::string key = std::string(R"(zigzag_request_duration_seconds_bucket{route="submitScore",le=")") + le + "\"}";
        // Looked up with count first, because m[key] would quietly add a missing bucket as 0.
        ASSERT_TRUE(m.count(key)) << key << "\n" << scrape->body;
        // A bucket counts the requests that took up to its bound, so it includes those of the
        // bucket before and may not be smaller.
        EXPECT_GE(m[key], previous) << key;
        previous = m[key];
    }
    // Seven submissions whatever their answer: the one refused with 422 plus the six of the loop.
    EXPECT_EQ(m[R"(zigzag_request_duration_seconds_bucket{route="submitScore",le="+Inf"})"], 7);
    EXPECT_EQ(m[R"(zigzag_request_duration_seconds_count{route="submitScore"})"], 7);
    EXPECT_GT(m[R"(zigzag_request_duration_seconds_sum{route="submitScore"})"], 0);
    EXPECT_EQ(c.Post("/metrics", "{}", "application/json")->status, 405);

    // One access line per routed request, in the Common Log Format with the time taken.
    const std::string log = readFile(access());
    const std::regex line(R"((127\.0\.0\.1) - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000\] "([A-Z]+) (\S+) HTTP/1\.1" (\d{3}) (\d+) (\d+\.\d{6}))");
    std::istringstream lines(log);
    std::vector<std::string> requests;
    for (std::string text; std::getline(lines, text);) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        requests.push_back(parts.str(2) + " " + parts.str(3) + " " + parts.str(4));
    }
    // 1 new player + 2 reads + 1 refused score + 6 scores + 1 unknown path + 2 on /metrics = 13.
    // Indexes 4 to 9 are the loop's writes, whose statuses vary, so they are not compared.
    ASSERT_EQ(requests.size(), 13u) << log;  // the 431 never reached a route
    EXPECT_EQ(requests[0], "POST /v1/players 201");
    EXPECT_EQ(requests[3], "PUT /v1/leaderboards/main/scores/me 422");
    EXPECT_EQ(requests[10], "GET /v1/nothing/here 404");
    EXPECT_EQ(requests[11], "GET /metrics 200");
    EXPECT_EQ(requests[12], "POST /metrics 405");

    // A store that cannot be reached counts as an error.
    if (GetParam() == Kind::Sqlite) return;
    if (redis_) redis_->stop();
    // cluster_ is null for the plain Redis store, which ends the loop before its size is read. The
    // loop stops all nodes, so no part of the cluster can still answer.
    for (std::size_t i = 0; cluster_ && i < cluster_->ports().size(); ++i) cluster_->stopNode(i, SIGTERM);
    EXPECT_EQ(c.Get("/v1/players/me", auth)->status, 503);
    // A second scrape, as m still holds the numbers from before the outage. /metrics has to answer
    // without the store.
    m = samples(c.Get("/metrics")->body);
    EXPECT_EQ(m[R"(zigzag_store_errors_total)"], 1);
    EXPECT_EQ(m[R"(zigzag_requests_total{route="me",status="503"})"], 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, Operations, ::testing::Values(Kind::Sqlite, Kind::Redis, Kind::Cluster),
                         [](const auto& p) {
                             return p.param == Kind::Sqlite ? "Sqlite" : p.param == Kind::Redis ? "Redis" : "Cluster";
                         });

// Runs the server to its end with `args`; returns the exit code and fills `output`.
int runServer(const std::vector<std::string>& args, std::string& output) {
    testing_support::TempDir dir;
    std::vector<std::string> argv{std::string(ZIGZAG_BINARY_DIR) + "/zigzag-server"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    // Blocks until the child ends, so pass only arguments that make the server exit; one that
    // starts serving would hang the test. The output is read after that, when it is complete.
    waitpid(testing_support::spawn(argv, dir.path() / "out"), &status, 0);
    output = readFile(dir.path() / "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, TheUsualFormsWork) {
    std::string help, shortHelp, version, out;
    ASSERT_EQ(runServer({"--help"}, help), 0);
    ASSERT_EQ(runServer({"-h"}, shortHelp), 0);
    EXPECT_EQ(help, shortHelp);
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    for (const char* option : {"--listen", "--db", "--redis", "--web", "--catalogue", "--threads", "--write-rate",
                               "--account-rate", "--event-rate", "--token-days", "--score-rate", "--progress-rate",
                               "--timeout", "--access-log", "--version", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    ASSERT_EQ(runServer({"--version"}, version), 0);
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(zigzag-server \S+\n)"))) << version;

    struct Case {
        std::vector<std::string> args;
        const char* complaint;
    };
    // A number out of range and a word that is no number share one message, an empty value after =
    // counts as missing, and a word after -- is still refused.
    const Case refused[] = {
        {{"--threads"}, "--threads: missing value"},
        {{"--threads=0"}, "--threads wants 1 to 1024"},
        {{"--threads", "x"}, "--threads wants 1 to 1024"},
        {{"--token-days=-1"}, "--token-days wants"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--version=2"}, "--version: takes no value"},
        {{"--threads", "2", "--threads", "3"}, "--threads given twice"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--", "stray"}, "unexpected argument 'stray'"},
        {{"--access-log="}, "--access-log: missing value"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(runServer(c.args, out), 2) << c.args[0];
        EXPECT_NE(out.find(c.complaint), std::string::npos) << c.args[0] << ": " << out;
        EXPECT_NE(out.find(" ERROR zigzag-server: failed: "), std::string::npos) << out;
    }

    // --option=VALUE and a final "--" start a server like the separate forms.
    testing_support::TempDir dir;
    ServerProcess server({"--db=" + (dir.path() / "eq.db").string(), "--threads=2", "--token-days=7", "--"});
    httplib::Client c("127.0.0.1", server.port());
    auto health = c.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "eq.db"));
}

// The unit in the tree starts the server with the options it names (its
// paths moved into a temporary folder; its --listen left to the test's
// process, which listens on a free port).
TEST(SystemdUnit, ItsCommandLineStartsTheServer) {
    const std::string unit = readFile(std::filesystem::path(ZIGZAG_SOURCE_DIR) / "server/deploy/zigzag-server.service");
    std::smatch found;
    // Group 1 is the program and group 2 its arguments. The pattern stops at the line end, so
    // ExecStart has to stay on one line for its arguments to be seen whole.
    ASSERT_TRUE(std::regex_search(unit, found, std::regex(R"(\nExecStart=(\S+) ([^\n]*))"))) << unit;
    EXPECT_EQ(std::filesystem::path(found.str(1)).filename(), "zigzag-server");
    // The newlines on both sides demand whole lines, so a setting that is commented out or has
    // more text after it does not count.
    for (const char* setting : {"\nType=simple\n", "\nKillSignal=SIGTERM\n", "\nRestart=on-failure\n",
                                "\nStateDirectory=zigzag\n", "\nWantedBy=multi-user.target\n"})
        EXPECT_NE(unit.find(setting), std::string::npos) << setting;

    testing_support::TempDir dir;
    std::vector<std::string> args;
    std::istringstream words(found.str(2));
    bool listens = false;
    for (std::string word; words >> word;) {
        // The prefix is 16 characters long: /var/lib/zigzag/zigzag-service.db becomes
        // zigzag-service.db inside dir, the file looked for at the end.
        if (word.rfind("/var/lib/zigzag/", 0) == 0) word = (dir.path() / word.substr(16)).string();
        // The word after --listen is its address, and both are dropped: --listen ADDRESS --db FILE
        // leaves --db FILE. This handles the separate form only, not --listen=ADDRESS.
        if (!args.empty() && args.back() == "--listen") {
            args.pop_back();
            listens = true;
            continue;
        }
        args.push_back(word);
    }
    EXPECT_TRUE(listens) << "the unit names its address";
    ASSERT_FALSE(args.empty());
    ServerProcess server(args);
    httplib::Client c("127.0.0.1", server.port());
    auto health = c.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(json::parse(health->body)["store"], "sqlite");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "zigzag-service.db"));
}

}  // namespace
