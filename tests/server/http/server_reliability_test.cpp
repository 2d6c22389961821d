// zigzag-server under failure: killed with SIGKILL in the middle of SQLite
// writes, and Redis stopped and started under load.
#include "support/made_replays.hpp"
#include "support/processes.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::ServerProcess;

// Checks that a score answered with 200 outlives a kill of the server or an outage of Redis. Each
// Writer thread sends rising scores and notes what was acknowledged; the test then breaks
// something, joins the threads and asks bestOf for the stored score. That score must be at least
// acknowledged and below next, since a write whose answer was lost may or may not have been
// stored. Replies go through parsed, which turns a missing or empty one into null instead of
// throwing.
json parsed(const httplib::Result& r) { return r && !r->body.empty() ? json::parse(r->body, nullptr, false) : json(); }

std::string newPlayer(int port) {
    httplib::Client c("127.0.0.1", port);
    return parsed(c.Post("/v1/players", "{}", "application/json"))["token"].get<std::string>();
}

// A player writing ever higher scores, remembering what was acknowledged.
struct Writer {
    std::string token;
    // Goes up by one per attempt and is kept between runs, so a number is never sent twice.
    std::int64_t next = 1;
    std::int64_t acknowledged = 0;  // highest score answered 200
    int ok = 0, unavailable = 0, other = 0;
    bool wrongAnswer = false;

    void run(int port, const std::atomic<bool>& stop) {
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        // Short timeouts let a thread whose server has gone return to the stop test, so that join
        // can finish.
        c.set_connection_timeout(1, 0);
        c.set_read_timeout(2, 0);
        const httplib::Headers auth{{"Authorization", "Bearer " + token}};
        while (!stop) {
            const std::int64_t score = next++;
            auto r = c.Put("/v1/leaderboards/main/scores/me", auth, testing_support::scoreBody(score), "application/json");
            if (!r) {
                std::this_thread::sleep_for(5ms);
                continue;  // the server is gone: not acknowledged
            }
            if (r->status == 200) {
                ++ok;
                const auto best = parsed(r)["best"].get<std::int64_t>();
                // next is already score + 1, so only best == score passes: for score 5, next is 6
                // and a best of 4 or 6 is wrong.
                if (best < score || best >= next) wrongAnswer = true;
                acknowledged = score;
            } else if (r->status == 503) {
                ++unavailable;
                if (!parsed(r)["error"].is_string()) wrongAnswer = true;
            } else {
                ++other;
            }
        }
    }
};

// The player's stored best; 0 before a first score.
std::int64_t bestOf(int port, const std::string& token) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/v1/leaderboards/main/around/me?limit=1", {{"Authorization", "Bearer " + token}});
    EXPECT_TRUE(r && (r->status == 200 || r->status == 404));
    if (r && r->status == 404) return 0;
    return parsed(r)["entries"][0]["score"].get<std::int64_t>();
}

TEST(Reliability, KilledDuringSqliteWritesLosesNoAcknowledgedWrite) {
    testing_support::TempDir dir;
    const std::string db = (dir.path() / "kill.db").string();
    const std::vector<std::string> args{"--db", db, "--write-rate", "0", "--score-rate", "0"};
    std::vector<Writer> writers(4);
    {
        // This server only creates the players; their tokens have to stay valid for the later
        // processes on the same database file.
        ServerProcess server(args);
        for (auto& w : writers) w.token = newPlayer(server.port());
    }
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        ServerProcess server(args);
        // Checks the round before, ahead of new writes that would hide a loss. In round 0 both
        // sides are 0.
        for (auto& w : writers) EXPECT_GE(bestOf(server.port(), w.token), w.acknowledged) << "round " << round;
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (auto& w : writers) threads.emplace_back([&, port = server.port()] { w.run(port, stop); });
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 300)(random)));
        // Killed before stop is set, so the writers are still sending when the process dies.
        server.stop(SIGKILL);
        stop = true;
        for (auto& t : threads) t.join();
    }
    ServerProcess server(args);
    for (const auto& w : writers) {
        EXPECT_GT(w.ok, 0);
        EXPECT_FALSE(w.wrongAnswer);
        const std::int64_t best = bestOf(server.port(), w.token);
        EXPECT_GE(best, w.acknowledged);
        EXPECT_LT(best, w.next);
    }
    // The server ends before the file is checked, so it cannot write to it meanwhile.
    server.stop(SIGTERM);

    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string verdict;
    // integrity_check gives the single row ok or rows that describe problems. The rows are joined,
    // so a problem, or a failed call that leaves verdict empty, differs from ok.
    sqlite3_exec(
        handle, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0];
            return 0;
        },
        &verdict, nullptr);
    sqlite3_close(handle);
    EXPECT_EQ(verdict, "ok");
}

TEST(Reliability, RedisStoppedAndStartedUnderLoad) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    testing_support::RedisServer redis(true);
    ServerProcess server({"--redis", redis.address(), "--write-rate", "0", "--score-rate", "0"});
    std::vector<Writer> writers(4);
    for (auto& w : writers) w.token = newPlayer(server.port());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& w : writers) threads.emplace_back([&] { w.run(server.port(), stop); });

    httplib::Client probe("127.0.0.1", server.port());
    std::this_thread::sleep_for(300ms);
    redis.stop();
    std::this_thread::sleep_for(200ms);
    // The server itself must keep answering during the outage: a reply with 503 and not a lost
    // connection.
    auto down = probe.Get("/v1/health");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);
    std::vector<int> okBefore;
    for (auto& w : writers) okBefore.push_back(w.ok);
    std::this_thread::sleep_for(300ms);
    redis.start();
    // Time for the server to find Redis again while the writers still run; stopping them at once
    // could leave no 200 to show the recovery.
    std::this_thread::sleep_for(500ms);
    stop = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(probe.Get("/v1/health")->status, 200);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        const Writer& w = writers[i];
        EXPECT_GT(w.unavailable, 0) << "no 503 while Redis was down";
        EXPECT_GT(w.ok, okBefore[i]) << "no recovery after Redis came back";
        // An answer besides 200 and 503 fails here, a 429 included, so the rates of 0 above
        // matter.
        EXPECT_EQ(w.other, 0);
        EXPECT_FALSE(w.wrongAnswer);
        const std::int64_t best = bestOf(server.port(), w.token);
        EXPECT_GE(best, w.acknowledged);
        EXPECT_LT(best, w.next);
    }
    const std::string log = server.log();
    EXPECT_NE(log.find("store redis unreachable"), std::string::npos) << log;
    EXPECT_NE(log.find("store redis reachable again"), std::string::npos) << log;
}

}  // namespace
