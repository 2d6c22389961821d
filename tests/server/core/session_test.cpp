// Sessions on every store (SQLite, Redis, a Redis Cluster): tokens that lapse
// when unused, tokens revoked or lost and refused at once by every server, and
// what an account may claim for its age. The service's clock is the test's,
// so lapse times are reached by moving it, never by waiting.
#include "support/processes.hpp"
#include "support/text_replays.hpp"

#include <service/redis_store.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <service/token.hpp>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>

namespace service {
namespace {

using testing_support::TempDir;

enum class Kind { Sqlite, Redis, Cluster };

constexpr std::int64_t kDay = 86400;

class Sessions : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() != Kind::Sqlite && !testing_support::redisInstalled())
            GTEST_SKIP() << "redis-server is not installed";
        if (GetParam() == Kind::Redis) redis_ = std::make_unique<testing_support::RedisServer>();
        if (GetParam() == Kind::Cluster) cluster_ = std::make_unique<testing_support::RedisCluster>();
        now_ = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    std::unique_ptr<Store> openStore() {
        if (GetParam() == Kind::Sqlite) return std::make_unique<SqliteStore>(file());
        const std::string seeds = redis_ ? redis_->address() : cluster_->seeds();
        return std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(seeds)});
    }
    // A service as one server runs it; several may share the store.
    std::unique_ptr<Service> open(ServiceDesc desc = {}) {
        desc.writesPerSecond = 0;
        desc.clock = [this] { return now_.load(); };
        desc.replays = testing_support::textReplayCheck();
        return std::make_unique<Service>(openStore(), AdCatalogue(), std::move(desc));
    }
    std::string file() const { return (dir_.path() / "sessions.db").string(); }

    // Removes a token's session behind the services' backs, as a store that
    // lost its data does (a Redis node restarted empty).
    void lose(const std::string& token) {
        const std::string hash = sha256Hex(token);
        if (GetParam() == Kind::Sqlite) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
            sqlite3_busy_timeout(db, 5000);
            const std::string sql = "DELETE FROM players WHERE token_hash = '" + hash + "'";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_changes(db), 1);
            sqlite3_close(db);
        } else if (redis_) {
            EXPECT_EQ(redis_->cli("del zz:token:" + hash), "1\n");
        } else {
            // -c follows the node's MOVED to the one that holds the key.
            EXPECT_EQ(cluster_->cli(cluster_->ports()[0], "-c del zz:token:" + hash), "1\n");
        }
    }

    static std::string tokenOf(const Reply& created) {
        EXPECT_EQ(created.status, 201) << created.body;
        return created.body["token"].get<std::string>();
    }

    TempDir dir_;
    std::unique_ptr<testing_support::RedisServer> redis_;
    std::unique_ptr<testing_support::RedisCluster> cluster_;
    std::atomic<std::int64_t> now_{0};
};

TEST_P(Sessions, TokensLapseWhenUnusedAndEveryUseKeepsThemAlive) {
    auto server = open({.tokenLifetime = 10 * kDay});
    const std::int64_t start = now_;
    const std::string used = tokenOf(server->createPlayer("Ann")), idle = tokenOf(server->createPlayer("Bob"));

    now_ = start + 6 * kDay;
    ASSERT_EQ(server->me(used).status, 200);  // lapses 10 days from now, not from its making
    now_ = start + 10 * kDay;
    const Reply lapsed = server->me(idle);
    EXPECT_EQ(lapsed.status, 401);
    EXPECT_EQ(lapsed.body["error"], "token expired");
    EXPECT_EQ(server->around(idle, "main").body["error"], "token expired");
    EXPECT_EQ(server->submitScore(idle, "main", 1, testing_support::wonReplay(1)).status, 401);
    // Another server reads the same lapse time from the store.
    auto other = open({.tokenLifetime = 10 * kDay});
    EXPECT_EQ(other->me(idle).status, 401);
    EXPECT_EQ(other->me(used).status, 200);  // used again: now lapses at day 20
    now_ = start + 19 * kDay;
    EXPECT_EQ(server->submitScore(used, "main", 5, testing_support::wonReplay(5)).status, 200);  // lapses at day 29
    now_ = start + 28 * kDay;
    EXPECT_EQ(server->me(used).status, 200);  // at day 38
    now_ = start + 38 * kDay;
    EXPECT_EQ(server->me(used).status, 401);

    // Without a lifetime tokens never lapse (the game's own in-process service).
    auto forever = open();
    const std::string kept = tokenOf(forever->createPlayer("Cid"));
    now_ = start + 5000 * kDay;
    EXPECT_EQ(forever->me(kept).status, 200);
}

TEST_P(Sessions, ARevokedOrLostTokenIsRefusedAtOnceByEveryServer) {
    auto first = open(), second = open();
    const std::string ann = tokenOf(first->createPlayer("Ann")), bob = tokenOf(first->createPlayer("Bob")),
                      cid = tokenOf(first->createPlayer("Cid"));
    for (const auto& token : {ann, bob, cid}) {
        ASSERT_EQ(first->submitScore(token, "main", 3, testing_support::wonReplay(3)).status, 200);
        ASSERT_EQ(second->me(token).status, 200);  // both servers have seen every token
    }

    EXPECT_EQ(first->revokeToken(ann).status, 204);
    for (Service* server : {first.get(), second.get()}) {
        EXPECT_EQ(server->me(ann).status, 401);
        EXPECT_EQ(server->submitScore(ann, "main", 9, testing_support::wonReplay(9)).status, 401);
        EXPECT_EQ(server->setProgress(ann, "a", 1).status, 401);
        EXPECT_EQ(server->around(ann, "main").status, 401);  // though the board holds Ann's score
    }
    EXPECT_EQ(second->revokeToken(ann).status, 401);  // once is all it takes
    // The account's scores stay on the board; only the token is gone.
    EXPECT_EQ(first->top("main").body["total"], 3);

    lose(bob);
    EXPECT_EQ(first->me(bob).status, 401);
    EXPECT_EQ(second->submitScore(bob, "main", 9, testing_support::wonReplay(9)).status, 401);
    EXPECT_EQ(second->around(bob, "main").status, 401);

    EXPECT_EQ(second->me(cid).status, 200);
    EXPECT_EQ(second->around(cid, "main").body["entries"].size(), 3u);
    EXPECT_EQ(first->revokeToken("").status, 401);
}

TEST_P(Sessions, AFreshAccountCannotClaimMoreThanItsAgeAllows) {
    auto server = open({.scoreAllowance = 10, .scorePerSecond = 2, .progressPerSecond = 20});
    const std::int64_t start = now_;
    const std::string token = tokenOf(server->createPlayer("Ann"));

    struct Case {
        std::int64_t age;
        std::int64_t score;
        int status;
    };
    const Case scores[] = {
        {0, 1000000000, 422}, {0, std::numeric_limits<std::int64_t>::max(), 422}, {0, 11, 422}, {0, 10, 200},
        {0, std::numeric_limits<std::int64_t>::min(), 200}, {5, 21, 422}, {5, 20, 200}, {3600, 7210, 200},
    };
    for (const Case& c : scores) {
        now_ = start + c.age;
        const Reply r = server->submitScore(token, "main", c.score, testing_support::wonReplay(c.score));
        EXPECT_EQ(r.status, c.status) << "score " << c.score << " at " << c.age << " s";
        if (c.status == 422) {
            EXPECT_TRUE(r.body["error"].is_string());
        }
    }
    EXPECT_EQ(server->top("main").body["entries"][0]["score"], 7210);

    const std::string young = tokenOf(server->createPlayer("Bob"));
    const Case progress[] = {{0, 100, 422}, {0, 1, 422}, {0, 0, 200}, {2, 41, 422}, {2, 40, 200}, {5, 100, 200}};
    const std::int64_t made = now_;
    for (const Case& c : progress) {
        now_ = made + c.age;
        EXPECT_EQ(server->setProgress(young, "first_win", c.score).status, c.status)
            << "progress " << c.score << " at " << c.age << " s";
    }
    EXPECT_EQ(server->achievements(young).body["achievements"][0]["progress"], 100);
}

INSTANTIATE_TEST_SUITE_P(Stores, Sessions, ::testing::Values(Kind::Sqlite, Kind::Redis, Kind::Cluster),
                         [](const auto& p) {
                             return p.param == Kind::Sqlite ? "Sqlite" : p.param == Kind::Redis ? "Redis" : "Cluster";
                         });

// A file from before accounts kept their age and tokens their lapse time:
// its players sign in as before, count as old accounts, and their tokens
// start to lapse from their next use.
TEST(SessionsOnSqlite, AFileFromBeforeLapseTimesKeepsItsPlayers) {
    TempDir dir;
    const std::string file = (dir.path() / "old.db").string();
    const std::string token = newToken();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "CREATE TABLE players (id TEXT PRIMARY KEY, name TEXT NOT NULL, token_hash TEXT NOT NULL UNIQUE);"
            "INSERT INTO players VALUES ('pold', 'Old', '" + sha256Hex(token) + "');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::atomic<std::int64_t> now{1'700'000'000};
    Service svc(std::make_unique<SqliteStore>(file), AdCatalogue(),
                ServiceDesc{.writesPerSecond = 0, .tokenLifetime = 10 * kDay, .scorePerSecond = 1,
                            .replays = testing_support::textReplayCheck(), .clock = [&] { return now.load(); }});
    EXPECT_EQ(svc.me(token).body["name"], "Old");
    EXPECT_EQ(svc.submitScore(token, "main", 5000, testing_support::wonReplay(5000)).status, 200);  // no known age: no young-account limit
    now += 11 * kDay;
    EXPECT_EQ(svc.me(token).status, 401);
}

}  // namespace
}  // namespace service
