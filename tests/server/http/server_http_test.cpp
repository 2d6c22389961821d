// zigzag-server end to end over HTTP: the API on SQLite, Redis and a Redis
// Cluster; a table of bad requests; slow clients; the browser build's files;
// start, stop and failure lines.
#include "support/made_replays.hpp"
#include "support/processes.hpp"
#include "support/text_replays.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <memory>
#include <thread>

namespace {

using nlohmann::json;
using testing_support::ServerProcess;

// Starts a zigzag-server process for a test and judges it from outside: by its HTTP answers, by
// when it closes raw sockets, and by its log and exit codes. One fixture takes the store as its
// parameter and runs the same API walk-through on all three; the other keeps SQLite in a temporary
// directory and lets a test add its own options. The process has to exist before the client,
// because the client is built from its port. In the second fixture nothing runs until a test calls
// start(), which also creates the player whose token later requests carry.
enum class Kind { Sqlite, Redis, Cluster };

// The token goes in unchecked, so the table of bad requests can use this for a malformed one too.
httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// A failed request or an empty body gives a null value, and text that is not JSON gives a
// discarded one instead of an exception. Comparisons on the result then fail as ordinary
// expectations, and the request result is not dereferenced when the connection failed.
json parsed(const httplib::Result& r) { return r && !r->body.empty() ? json::parse(r->body, nullptr, false) : json(); }

class Api : public ::testing::TestWithParam<Kind> {
protected:
    // GTEST_SKIP returns from here with server_ and client_ still null; that is harmless because
    // the framework does not run the body of a test skipped in SetUp. A store server is started
    // before the argument list is filled, since its address goes into that list.
    void SetUp() override {
        std::vector<std::string> args;
        if (GetParam() == Kind::Sqlite) {
            args = {"--db", (dir_.path() / "api.db").string()};
        } else {
            if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
            if (GetParam() == Kind::Redis) {
                redis_ = std::make_unique<testing_support::RedisServer>();
                args = {"--redis", redis_->address()};
            } else {
                cluster_ = std::make_unique<testing_support::RedisCluster>();
                args = {"--redis", cluster_->seeds()};
            }
        }
        // Scores and progress of any size from a fresh account: the routes are under test here.
        args.insert(args.end(), {"--score-rate", "0", "--progress-rate", "0"});
        server_ = std::make_unique<ServerProcess>(args);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    }

    // Members are destroyed from the last to the first: the client, then the server, then its
    // Redis or cluster, and the directory with the database at the end. Keep this order, or the
    // store would be taken away from under a running server.
    testing_support::TempDir dir_;
    std::unique_ptr<testing_support::RedisServer> redis_;
    std::unique_ptr<testing_support::RedisCluster> cluster_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> client_;
};

// The steps build on one another in a single store: both players' scores, their ranks and the
// replay id from the first upload are read again further down. Moving or adding a score changes
// the ranks and totals expected after it.
TEST_P(Api, PlayersLeaderboardsAchievementsAdsAndHealth) {
    auto& c = *client_;
    auto health = c.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // A cluster reports itself as plain "redis", so this field does not tell the two apart.
    EXPECT_EQ(parsed(health)["store"], GetParam() == Kind::Sqlite ? "sqlite" : "redis");
    EXPECT_EQ(parsed(health)["status"], "ok");

    auto created = c.Post("/v1/players", R"({"name": "Ann"})", "application/json");
    ASSERT_EQ(created->status, 201);
    const std::string ann = parsed(created)["token"].get<std::string>();
    const std::string annId = parsed(created)["player"].get<std::string>();
    EXPECT_EQ(created->get_header_value("Content-Type"), "application/json");
    // An empty body is accepted and makes a player without a name, who shows up below on the board
    // with the name "".
    auto anonymous = c.Post("/v1/players", "", "application/json");
    ASSERT_EQ(anonymous->status, 201);
    const std::string bob = parsed(anonymous)["token"].get<std::string>();

    EXPECT_EQ(parsed(c.Get("/v1/players/me", bearer(ann))), (json{{"player", annId}, {"name", "Ann"}}));
    // The scheme word is matched whatever its case; here it is written in lower case.
    EXPECT_EQ(c.Get("/v1/players/me", {{"Authorization", "bearer " + ann}})->status, 200);

    using testing_support::scoreBody;
    auto put = c.Put("/v1/leaderboards/main/scores/me", bearer(ann), scoreBody(300), "application/json");
    EXPECT_EQ(testing_support::standing(parsed(put)), (json{{"best", 300}, {"rank", 1}, {"total", 1}}));
    const std::string replayId = parsed(put)["replay"].get<std::string>();
    // An equal score does not share the rank: Ann reached 300 first and keeps 1, so Bob with the
    // same 300 gets 2.
    put = c.Put("/v1/leaderboards/main/scores/me", bearer(bob), scoreBody(300), "application/json");
    EXPECT_EQ(testing_support::standing(parsed(put)), (json{{"best", 300}, {"rank", 2}, {"total", 2}}));
    // A bare score is turned down even though it would not improve on Bob's 300, so the replay is
    // demanded before the score could matter.
    put = c.Put("/v1/leaderboards/main/scores/me", bearer(bob), R"({"score": 300})", "application/json");
    EXPECT_EQ(put->status, 422);
    EXPECT_EQ(parsed(put)["reason"], "no replay");
    // The replay a score was ranked with is served back, as bytes.
    auto served = c.Get("/v1/replays/" + replayId);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(served->body.substr(0, 4), "ZZRP");
    EXPECT_EQ(c.Get("/v1/replays/" + std::string(32, '0'))->status, 404);
    // The best score stands when a lower one arrives: after -5 the answer still says 300.
    put = c.Put("/v1/leaderboards/main/scores/me", bearer(ann), scoreBody(-5), "application/json");
    EXPECT_EQ(parsed(put)["best"], 300);

    // The limit cuts the entries and not the count: one entry comes back, while total stays 2.
    auto top = parsed(c.Get("/v1/leaderboards/main/top?limit=1"));
    // The entry carries the replay that reached it, by the id it is served by.
    EXPECT_EQ(
        top,
        (json{{"entries", {{{"rank", 1}, {"player", annId}, {"name", "Ann"}, {"score", 300}, {"replay", replayId}}}},
              {"total", 2}}));
    // Bob's surroundings include Ann above him, so he is the second of two entries, at index 1
    // with rank 2.
    auto around = parsed(c.Get("/v1/leaderboards/main/around/me", bearer(bob)));
    ASSERT_EQ(around["entries"].size(), 2u);
    EXPECT_EQ(around["entries"][1]["name"], "");
    EXPECT_EQ(around["entries"][1]["rank"], 2);
    // Bob has no score on this board, so there is no place to look around.
    EXPECT_EQ(c.Get("/v1/leaderboards/other/around/me", bearer(bob))->status, 404);

    auto ach = c.Put("/v1/achievements/level.5/me", bearer(ann), R"({"progress": 100})", "application/json");
    EXPECT_EQ(parsed(ach), (json{{"progress", 100}, {"unlocked", true}}));
    EXPECT_EQ(parsed(c.Get("/v1/achievements/me", bearer(ann)))["achievements"][0]["id"], "level.5");

    auto ad = c.Get("/v1/ads/rewarded");  // the shipped catalogue
    ASSERT_EQ(ad->status, 200);
    const json creative = parsed(ad);
    for (const char* key : {"id", "title", "text", "image", "link", "reward"}) EXPECT_TRUE(creative.contains(key)) << key;
    auto image = c.Get("/v1/ads/" + creative["id"].get<std::string>() + "/image");
    ASSERT_EQ(image->status, 200);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    // The first four bytes of the PNG signature. The hex escape ends at P, which is not a hex
    // digit, so the literal has exactly four characters.
    EXPECT_EQ(image->body.substr(0, 4), "\x89PNG");
    EXPECT_EQ(c.Post("/v1/ads/" + creative["id"].get<std::string>() + "/events", R"({"kind": "click"})",
                     "application/json")
                  ->status,
              200);
}

// The lambda gives each run a readable suffix in place of an index. Google Test wants these
// suffixes unique and made of letters, digits and underscores, so a new store needs its own name
// here as well as a branch in SetUp.
INSTANTIATE_TEST_SUITE_P(Stores, Api, ::testing::Values(Kind::Sqlite, Kind::Redis, Kind::Cluster),
                         [](const auto& p) {
                             return p.param == Kind::Sqlite ? "Sqlite" : p.param == Kind::Redis ? "Redis" : "Cluster";
                         });

class Server : public ::testing::Test {
protected:
    // Extra options follow the default ones. The player made at the end counts against the account
    // limit, which a test with a small --account-rate has to allow for. If no token comes back,
    // get() throws on the null value and the test fails here rather than later with an empty
    // token.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--db", (dir_.path() / "s.db").string(), "--score-rate", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ServerProcess>(args);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        token_ = parsed(client_->Post("/v1/players", R"({"name":"T"})", "application/json"))["token"].get<std::string>();
    }

    // Opens a raw loopback connection to the server.
    int connectRaw() const {
        // The caller owns the descriptor and has to close it. The address and port are turned into
        // network byte order. EXPECT is used because ASSERT returns without a value and would not
        // compile in a function returning int; the descriptor is therefore handed back even when
        // connecting failed.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    testing_support::TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> client_;
    std::string token_;
};

TEST_F(Server, RejectsBadRequestsWithOneClearLine) {
    start();
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int auth;  // 0 none, 1 the player's token, 2 a malformed one
        int status;
    };
    const std::string scores = "/v1/leaderboards/main/scores/me";
    // Many rows sit in pairs around a limit. 9223372036854775807 is the largest 64-bit score and
    // gets as far as 422, while one more no longer fits and is 400. A board name of 64 characters
    // passes and 65 does not; a limit of 100 passes and 101 does not. An escaped space stays
    // inside the board name and makes it invalid (400), but an escaped slash splits the path into
    // one more part, which matches no route (404).
    const Case cases[] = {
        {"PUT", scores, R"({"score": 1})", 0, 401},
        {"PUT", scores, R"({"score": 1})", 2, 401},
        {"GET", "/v1/players/me", "", 2, 401},
        {"GET", "/v1/achievements/me", "", 0, 401},
        {"PUT", scores, R"({"score": 1)", 1, 400},
        {"PUT", scores, "score=1", 1, 400},
        {"PUT", scores, "", 1, 400},
        {"PUT", scores, "[1]", 1, 400},
        {"PUT", scores, R"({"score": "1"})", 1, 400},
        {"PUT", scores, R"({"score": 1.5})", 1, 400},
        {"PUT", scores, R"({"score": true})", 1, 400},
        {"PUT", scores, R"({"score": null})", 1, 400},
        {"PUT", scores, R"({"points": 1})", 1, 400},
        {"PUT", scores, R"({"score": 9223372036854775808})", 1, 400},
        {"PUT", scores, R"({"score": -9223372036854775809})", 1, 400},
        {"PUT", scores, R"({"score": 1e300})", 1, 400},
        {"PUT", scores, R"({"score": 99999999999999999999999999})", 1, 400},
        {"PUT", scores, testing_support::scoreBody(9223372036854775807), 1, 422},  // no run reaches it
        {"PUT", scores, R"({"score": 1})", 1, 422},                                 // no replay
        {"PUT", scores, R"({"score": 1, "replay": "not base64"})", 1, 400},
        {"PUT", "/v1/leaderboards/" + std::string(65, 'b') + "/scores/me", R"({"score": 1})", 1, 400},
        {"PUT", "/v1/leaderboards/" + std::string(64, 'b') + "/scores/me", testing_support::scoreBody(1), 1, 200},
        {"PUT", "/v1/leaderboards/a%20b/scores/me", R"({"score": 1})", 1, 400},
        {"PUT", "/v1/leaderboards/a%2Fb/scores/me", R"({"score": 1})", 1, 404},  // decoded to a/b: no such path
        {"PUT", "/v1/leaderboards/%7Blb%7D/scores/me", R"({"score": 1})", 1, 400},
        {"PUT", "/v1/leaderboards/a%0Ab/scores/me", R"({"score": 1})", 1, 400},
        {"PUT", "/v1/leaderboards/a'%3B--/scores/me", R"({"score": 1})", 1, 400},
        {"GET", "/v1/leaderboards/main/top?limit=0", "", 0, 400},
        {"GET", "/v1/leaderboards/main/top?limit=101", "", 0, 400},
        {"GET", "/v1/leaderboards/main/top?limit=ten", "", 0, 400},
        {"GET", "/v1/leaderboards/main/top?limit=5x", "", 0, 400},
        {"GET", "/v1/leaderboards/main/top?limit=99999999999", "", 0, 400},
        {"GET", "/v1/leaderboards/main/top?limit=100", "", 0, 200},
        {"PUT", "/v1/achievements/a/me", R"({"progress": 101})", 1, 400},
        {"PUT", "/v1/achievements/a/me", R"({"progress": -1})", 1, 400},
        {"PUT", "/v1/achievements/a/me", R"({"progress": "50"})", 1, 400},
        {"POST", "/v1/players", R"({"name": 5})", 0, 400},
        {"POST", "/v1/players", R"({"name": ""})", 0, 400},
        {"POST", "/v1/players", R"({"name": "abcdefghijklmnopqrstuvwxy"})", 0, 400},
        {"POST", "/v1/players", "not json", 0, 400},
        // Names that could pass for another: direction overrides, invisible characters.
        {"POST", "/v1/players", R"({"name": "Ann\u202EnnA"})", 0, 400},
        {"POST", "/v1/players", "{\"name\": \"Ann\xE2\x81\xA6x\"}", 0, 400},  // U+2066 as UTF-8
        {"POST", "/v1/players", R"({"name": "An\u200Bn"})", 0, 400},
        {"POST", "/v1/players", R"({"name": "\uFEFFAnn"})", 0, 400},
        {"POST", "/v1/players", R"({"name": "Ann\u00AD"})", 0, 400},
        {"GET", "/v1/ads/popup", "", 0, 404},
        {"POST", "/v1/ads/house.banner.path/events", R"({"kind": "view"})", 0, 400},
        {"POST", "/v1/ads/house.banner.path/events", R"({"kind": 1})", 0, 400},
        {"POST", "/v1/ads/nothing/events", R"({"kind": "click"})", 0, 404},
        {"GET", "/v1/ads/nothing/image", "", 0, 404},
        {"GET", "/v1/ads/%2e%2e/image", "", 0, 404},
        {"GET", "/v1/ads/..%2F..%2Fcatalogue.json/image", "", 0, 404},
        {"GET", "/v1/ads/..%5Ccatalogue.json/image", "", 0, 400},
        {"GET", "/v1/ads/house.banner.path%00/image", "", 0, 400},
        {"GET", "/v1/nothing", "", 0, 404},
        {"GET", "/index.html", "", 0, 404},
        {"DELETE", "/v1/players/me", "", 1, 405},
        {"POST", "/v1/health", "{}", 0, 405},
        {"GET", scores, "", 1, 405},
        {"PUT", scores, R"({"score": 1, "pad": ")" + std::string(17000, 'x') + "\"}", 1, 413},
    };
    // All rows go to the same server through the same client, so a refused request must also leave
    // the server able to answer the next one.
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.auth == 1) headers = bearer(token_);
        // Swapping the end of a real token for an apostrophe keeps the first 63 characters right,
        // so this tests a token that is nearly valid, not mere rubbish.
        if (c.auth == 2) headers = bearer(token_.substr(0, 63) + "'");
        // Building the request by hand lets one loop send any method in the table, including those
        // a path does not support.
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = headers;
        req.body = c.body;
        if (!c.body.empty()) req.set_header("Content-Type", "application/json");
        auto r = client_->send(req);
        ASSERT_TRUE(r) << c.method << " " << c.path;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 80);
        // Every refusal has to be a JSON object with a non-empty error text. The object check
        // comes first because indexing another kind of value by key throws.
        if (c.status >= 400) {
            const json body = parsed(r);
            EXPECT_TRUE(body.is_object() && body["error"].is_string() && !body["error"].get<std::string>().empty())
                << c.method << " " << c.path << ": " << r->body;
        }
    }
    EXPECT_EQ(parsed(client_->Get("/v1/health"))["status"], "ok");
}

TEST_F(Server, TooManyWritesArePacedPerToken) {
    start({"--write-rate", "5"});
    int limited = 0;
    for (int i = 0; i < 10; ++i) {
        auto r = client_->Put("/v1/leaderboards/main/scores/me", bearer(token_), testing_support::scoreBody(1),
                              "application/json");
        limited += r->status == 429;
        if (r->status == 429) {
            EXPECT_TRUE(parsed(r)["error"].is_string());
            EXPECT_EQ(r->get_header_value("Retry-After"), "1");
        } else {
            EXPECT_FALSE(r->has_header("Retry-After"));
        }
    }
    // Ten writes against a rate of 5 would leave five refused. Asking for at least four leaves
    // room for one more write let through while the loop runs.
    EXPECT_GE(limited, 4);
    // A new token has its own allowance, so this write passes although the first player has just
    // used theirs up.
    const std::string other =
        parsed(client_->Post("/v1/players", "{}", "application/json"))["token"].get<std::string>();
    EXPECT_EQ(client_->Put("/v1/leaderboards/main/scores/me", bearer(other), testing_support::scoreBody(1),
                           "application/json")
                  ->status,
              200);
}

TEST_F(Server, NewPlayersArePacedPerAddress) {
    start({"--account-rate", "5"});  // start() made one already
    int created = 0, limited = 0;
    for (int i = 0; i < 8; ++i) {
        auto r = client_->Post("/v1/players", "{}", "application/json");
        ASSERT_TRUE(r);
        created += r->status == 201;
        limited += r->status == 429;
        if (r->status == 429) {
            EXPECT_EQ(r->get_header_value("Retry-After"), "60");
        }
    }
    // Exact numbers: of the 5 allowed, one went to the player from start(), so 4 of the 8 requests
    // succeed and 4 are refused.
    EXPECT_EQ(created, 4);
    EXPECT_EQ(limited, 4);
}

// Two clients sending a byte a second hold both workers' attention; the
// request-time limit (2 s) closes both long before their requests could
// end, and the server answers others meanwhile and after.
// Anonymous ad events are paced per client address, as new players are; the
// limit refills with real time (5 a minute here), so what it let through is
// its burst and that refill at most, however slow the loop.
TEST_F(Server, AdEventsArePacedPerAddress) {
    start({"--event-rate", "5"});
    int counted = 0, limited = 0;
    // Taken before the first request, so the measured span covers all the refill the loop could
    // have had. The steady clock does not jump when the system time is set.
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        auto r = client_->Post("/v1/ads/house.banner.path/events", R"({"kind": "click"})", "application/json");
        ASSERT_TRUE(r);
        counted += r->status == 200;
        limited += r->status == 429;
        if (r->status == 429) {
            EXPECT_EQ(r->get_header_value("Retry-After"), "1");
            EXPECT_TRUE(parsed(r)["error"].is_string());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(counted, 5);
    // The cast rounds down to whole refilled events: a loop of 13 seconds gives 13 * 5 / 60 =
    // 1.08, so 6 may be counted, while anything under 12 seconds allows just the burst of 5.
    EXPECT_LE(counted, 5 + static_cast<int>(seconds * 5 / 60)) << "in " << seconds << " s";
    EXPECT_EQ(counted + limited, 8);
}

// A player ends their token: from then on it opens nothing, a second revoke
// is refused the same way, and what the account posted stays on the board.
TEST_F(Server, ARevokedTokenIsRefusedFromThenOn) {
    start();
    // Posted before the token is revoked, so that there is a score whose survival can be checked
    // at the end.
    ASSERT_EQ(client_->Put("/v1/leaderboards/main/scores/me", bearer(token_), testing_support::scoreBody(7),
                           "application/json")
                  ->status,
              200);
    ASSERT_EQ(client_->Get("/v1/players/me", bearer(token_))->status, 200);
    auto revoked = client_->Delete("/v1/players/me/token", bearer(token_));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->status, 204);
    EXPECT_EQ(client_->Get("/v1/players/me", bearer(token_))->status, 401);
    // 9 would beat the 7 already there, so if this write slipped through, the board check below
    // would show it.
    EXPECT_EQ(client_->Put("/v1/leaderboards/main/scores/me", bearer(token_), testing_support::scoreBody(9),
                           "application/json")
                  ->status,
              401);
    EXPECT_EQ(client_->Get("/v1/achievements/me", bearer(token_))->status, 401);
    EXPECT_EQ(client_->Delete("/v1/players/me/token", bearer(token_))->status, 401);
    // Reading the board needs no token, so it still works after the revoke.
    const json top = parsed(client_->Get("/v1/leaderboards/main/top"));
    ASSERT_EQ(top["total"], 1) << top;
    EXPECT_EQ(top["entries"][0]["name"], "T");
    EXPECT_EQ(top["entries"][0]["score"], 7);
}

TEST_F(Server, ASlowClientIsCutOffWhileOthersAreServed) {
    // Two workers and two slow clients: if a slow request held a worker, nobody else could be
    // served.
    start({"--timeout", "2", "--threads", "2"});
    const int slow = connectRaw();
    const int slower = connectRaw();
    // 264 bytes, so more than four minutes at a byte a second, far beyond the 2 second limit. The
    // blank line that ends the headers is left out, so even the whole text would not be a finished
    // request.
    const std::string request = "PUT /v1/leaderboards/main/scores/me HTTP/1.1\r\nHost: x\r\nX-Pad: " +
                                std::string(200, 'p') + "\r\n";
    bool closed[2] = {false, false};
    std::size_t sent = 0;
    for (; sent < request.size() && !(closed[0] && closed[1]); ++sent) {
        const int fds[2] = {slow, slower};
        for (int k = 0; k < 2; ++k) {
            if (closed[k]) continue;
            char byte;
            // The read does not block. 0 means the server closed the connection and ECONNRESET
            // that it was reset; with nothing to read, the connection counts as open and gets its
            // next byte. MSG_NOSIGNAL makes a send to a closed connection fail instead of ending
            // the test process with SIGPIPE.
            const ssize_t n = recv(fds[k], &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET) || send(fds[k], &request[sent], 1, MSG_NOSIGNAL) != 1)
                closed[k] = true;
        }
        if (sent == 1) {  // both have begun: another client is still served
            httplib::Client other("127.0.0.1", server_->port());
            other.set_read_timeout(30, 0);  // a guard only
            auto r = other.Get("/v1/health");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_TRUE(closed[0] && closed[1]) << "a slow connection was never closed";
    EXPECT_LT(sent, request.size()) << "the whole request went through";
    // The workers are free again.
    httplib::Client fresh("127.0.0.1", server_->port());
    fresh.set_read_timeout(30, 0);  // a guard only
    auto r = fresh.Get("/v1/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    close(slow);
    close(slower);
}

TEST_F(Server, ServesTheBrowserBuildSafely) {
    const auto web = dir_.path() / "web";
    std::filesystem::create_directories(web / "sub");
    // The run of spaces makes the text files large and easy to compress, which the size checks
    // below depend on: over 2000 bytes plain, under 500 packed.
    std::ofstream(web / "index.html") << "<!doctype html><title>zigzag</title>" << std::string(2000, ' ');
    std::ofstream(web / "zigzag.js") << "console.log('zigzag');" << std::string(2000, ' ');
    // The length 4 is given because the text starts with a zero byte and would otherwise be read
    // as an empty string. With the 4000 bytes after it the file has 4004.
    std::ofstream(web / "zigzag.wasm", std::ios::binary) << std::string("\0asm", 4) << std::string(4000, '\x01');
    std::ofstream(web / "sub" / "a.png", std::ios::binary) << "png";
    std::ofstream(dir_.path() / "secret.txt") << "secret";
    // This way out of the web directory has no dots in its path, so checking the path text alone
    // would not catch it.
    std::filesystem::create_symlink(dir_.path() / "secret.txt", web / "link.txt");
    start({"--web", web.string()});

    struct Case {
        std::string path;
        int status;
        std::string type;
    };
    // The type is compared for status 200 alone, so the refused rows leave it empty. They try to
    // climb out with plain and with escaped dots and slashes, and a directory without a trailing
    // file name is refused too.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/index.html", 200, "text/html; charset=utf-8"},
        {"/zigzag.js", 200, "application/javascript"},
        {"/zigzag.wasm", 200, "application/wasm"},
        {"/sub/a.png", 200, "image/png"},
        {"/../secret.txt", 404, ""},
        {"/sub/../../secret.txt", 404, ""},
        {"/%2e%2e/secret.txt", 404, ""},
        {"/sub/..%2f..%2fsecret.txt", 404, ""},
        {"/link.txt", 404, ""},
        {"/missing.js", 404, ""},
        {"/sub", 404, ""},
    };
    for (const auto& c : cases) {
        auto r = client_->Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
        }
        // Checked on refusals as well. Several of these paths contain the word themselves, so an
        // error text that repeated the path would fail here too.
        EXPECT_EQ(r->body.find("secret"), std::string::npos) << c.path;
    }
    // The API lives beside the files.
    EXPECT_EQ(client_->Get("/v1/health")->status, 200);

    // Text is compressed for clients that accept it.
    httplib::Client raw("127.0.0.1", server_->port());
    // Left on, decompression would hand back the unpacked body and the size checks would not see
    // what was sent.
    raw.set_decompress(false);
    auto gz = raw.Get("/zigzag.js", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
    EXPECT_LT(gz->body.size(), 500u);
    auto plain = raw.Get("/zigzag.js");
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_GT(plain->body.size(), 2000u);
    for (int twice = 0; twice < 2; ++twice) {  // the second answer comes from the packed copy
        auto wasm = raw.Get("/zigzag.wasm", {{"Accept-Encoding", "gzip, deflate"}});
        ASSERT_TRUE(wasm);
        EXPECT_EQ(wasm->get_header_value("Content-Encoding"), "gzip");
        EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
        EXPECT_LT(wasm->body.size(), 200u);
    }
    // This client unpacks by itself, which shows that the packed form holds the whole file: 4 +
    // 4000 bytes, starting with the same four.
    httplib::Client decoding("127.0.0.1", server_->port());
    auto unpacked = decoding.Get("/zigzag.wasm", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->body.size(), 4004u);
    EXPECT_EQ(unpacked->body.substr(0, 4), std::string("\0asm", 4));
}

TEST_F(Server, LogsOneLinePerStartStopAndFailure) {
    start({"--timeout", "3600"});
    // Neither an idle keep-alive connection nor a request begun and never
    // finished (it may take an hour here) holds up a clean stop.
    const int idle = connectRaw();
    const std::string request = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(idle, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char reply[512];
    // Waiting for the reply makes sure the first connection really is idle, with its request
    // answered, before the stop begins.
    ASSERT_GT(recv(idle, reply, sizeof reply, 0), 0);
    const int slow = connectRaw();
    ASSERT_EQ(send(slow, "GET /v1/hea", 11, MSG_NOSIGNAL), 11);
    // Read before the other thread starts working on server_, so that the kill below does not have
    // to ask for it meanwhile.
    const pid_t pid = server_->pid();
    // The stop runs on its own thread so that this one can give up on it. Without launch::async
    // the call could be deferred until get(), and wait_for would never report it ready.
    auto stopped = std::async(std::launch::async, [this] { return server_->stop(SIGTERM); });
    if (stopped.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {  // a guard only
        ADD_FAILURE() << "the stop waited for the open connections";
        // Ends the process so that get() below is not left waiting for a stop that hangs.
        kill(pid, SIGKILL);
    }
    EXPECT_EQ(stopped.get(), 0);
    close(idle);
    close(slow);
    const std::string log = server_->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // The groups are the time, the level and the text after the server's name. The same pattern is
    // used again for the failure line.
    const std::regex line(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (INFO|WARN|ERROR) zigzag-server: (.*))");
    std::istringstream lines(log);
    // A match keeps iterators into the string it was made from. Each line therefore stays in its
    // own slot of texts, and neither vector grows, so the groups can still be read after the loop.
    // A line that is missing leaves an empty match, which fails the checks below.
    std::vector<std::smatch> seen(2);
    std::vector<std::string> texts(2);
    for (std::size_t i = 0; i < 2 && std::getline(lines, texts[i]); ++i)
        EXPECT_TRUE(std::regex_match(texts[i], seen[i], line)) << texts[i];
    EXPECT_EQ(seen[0].str(2), "INFO");
    EXPECT_EQ(seen[0].str(3).rfind("started on 127.0.0.1:", 0), 0u) << texts[0];
    EXPECT_EQ(seen[1].str(2), "INFO");
    EXPECT_EQ(seen[1].str(3), "stopped (SIGTERM)");
    EXPECT_LE(seen[0].str(1), seen[1].str(1));  // ISO times sort as text

    // A failure to start is one error line and a non-zero exit.
    const std::string binary = std::string(ZIGZAG_BINARY_DIR) + "/zigzag-server";
    const auto out = dir_.path() / "fail.log";
    int status = 0;
    // The database path lies in directories that do not exist, so the store cannot be opened. Port
    // 0 lets the system choose a free one, which rules out a clash as the cause. Waiting for the
    // exit also means that the log is complete before it is read.
    waitpid(testing_support::spawn({binary, "--db", (dir_.path() / "no/such/dir/x.db").string(), "--listen",
                                    "127.0.0.1:0"},
                                   out),
            &status, 0);
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    std::string failure;
    std::getline(in, failure);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(failure, parts, line)) << failure;
    EXPECT_EQ(parts.str(2), "ERROR");
    EXPECT_EQ(parts.str(3).rfind("failed: ", 0), 0u) << failure;

    waitpid(testing_support::spawn({binary, "--help"}, dir_.path() / "help.log"), &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // An address without a port is a mistake in the command line and has its own exit code, 2; for
    // a failed start the check above asks just for something other than zero.
    waitpid(testing_support::spawn({binary, "--listen", "0.0.0.0"}, dir_.path() / "bad.log"), &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
