// Forged replays against the service with the real check (each run played
// again on the game's own code), on every store: SQLite, one Redis, a Redis
// Cluster. Genuine runs are recorded by the built-in player; each forgery
// gets its answer, nothing it claims is ranked, and nothing crashes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <service/redis_store.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <set>
#include <sstream>

#include "app/runner.h"
#include "replay/replay_format.h"
#include "replay/service_replay_check.h"
#include "run/GlobalValue.h"
#include "support/processes.hpp"

namespace service {
namespace {

using testing_support::TempDir;

// Records won games, alters copies of them and posts these to a Service that plays a replay again
// before ranking it. recordRun returns a recording's bytes; decoded and bytesOf turn them into a
// Replay and back, so that one property can be changed at a time. The fixture opens a new store
// for its Kind, so the totals belong to this test alone. Order matters: Ann's genuine post comes
// first because a later row repeats its bytes, and Bob must stay unranked until the last check.
enum class Kind { Sqlite, Redis, Cluster };

// The built-in player's run of `level` (the last of `level` levels won), as replay bytes.
std::string recordRun(int level, int seed, const std::filesystem::path& dir) {
    // Both recordings run in this one process, so global game state is reset to keep the first run
    // from affecting the second.
    GlobalValue::ResetForTests();
    const std::string levels = std::to_string(level), seedText = std::to_string(seed);
    const std::string data = (dir / ("data-" + levels + "-" + seedText)).string();
    const std::string file = (dir / ("run-" + levels + "-" + seedText + ".replay")).string();
    // Holds bare pointers into the strings above, which must stay alive and unchanged until
    // runGame returns.
    const std::vector<const char*> args{"--headless", "--autoplay", "--levels", levels.c_str(), "--seed",
                                        seedText.c_str(), "--data-dir", data.c_str(), "--record", file.c_str()};
    std::ostringstream out, err;
    EXPECT_EQ(runGame(args, out, err), 0) << err.str();
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string bytesOf(const replay::Replay& r) {
    const auto bytes = replay::encodeReplay(r);
    return {bytes.begin(), bytes.end()};
}

replay::Replay decoded(const std::string& bytes) {
    auto r = replay::decodeReplay(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // ASSERT cannot be used in a function that returns a value, so a failed decode is recorded
    // here and an empty Replay goes back to the caller.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : replay::Replay{};
}

class VerifiedPosts : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // After a skip in SetUp GoogleTest does not run the test body, so the null service_ is
        // never used.
        if (GetParam() != Kind::Sqlite && !testing_support::redisInstalled())
            GTEST_SKIP() << "redis-server is not installed";
        std::unique_ptr<Store> store;
        if (GetParam() == Kind::Redis) {
            redis_ = std::make_unique<testing_support::RedisServer>();
            store = std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis_->address())});
        } else if (GetParam() == Kind::Cluster) {
            cluster_ = std::make_unique<testing_support::RedisCluster>();
            store = std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(cluster_->seeds())});
        } else {
            store = std::make_unique<SqliteStore>((dir_.path() / "service.db").string());
        }
        auto check = replay::openServiceCheck(ZIGZAG_ASSET_DIR);
        ASSERT_TRUE(check) << check.error();
        // Bob posts many times in a row; a rate of 0 keeps the write limiter from answering in
        // place of the replay check.
        service_ = std::make_unique<Service>(std::move(store), AdCatalogue(),
                                             ServiceDesc{.writesPerSecond = 0, .replays = std::move(*check)});
    }
    std::string newPlayer() { return service_->createPlayer(std::nullopt).body["token"].get<std::string>(); }

    // Members are destroyed in reverse order, so the service and its store go before the Redis
    // processes, and the directory goes last.
    TempDir dir_;
    std::unique_ptr<testing_support::RedisServer> redis_;
    std::unique_ptr<testing_support::RedisCluster> cluster_;
    std::unique_ptr<Service> service_;
};

TEST_P(VerifiedPosts, ForgedReplaysGetTheirAnswerAndRankNothing) {
    const std::string genuine = recordRun(2, 11, dir_.path());  // won level 2: unlocks 3
    const std::string other = recordRun(2, 12, dir_.path());
    const replay::Replay run = decoded(genuine);
    ASSERT_TRUE(run.won);
    ASSERT_EQ(run.level, 2);
    ASSERT_FALSE(run.taps.empty());

    const std::string ann = newPlayer(), bob = newPlayer();
    const Reply ranked = service_->submitScore(ann, "main", 3, genuine);
    ASSERT_EQ(ranked.status, 200) << ranked.body;

    replay::Replay moved = run;
    for (auto& tap : moved.taps) tap += 7;
    // The length grows by the same 7 steps, so the taps keep their distance from the end of the
    // run.
    moved.steps += 7;
    replay::Replay otherLevel = run;
    // Its row claims 6, one above the level, just as the genuine run claims 3 for level 2. Score
    // and level agree, so the mismatch must be found in the run itself.
    otherLevel.level = 5;
    replay::Replay otherSeed = run;
    otherSeed.seed ^= 0x5a5a;
    replay::Replay otherBuild = run;
    otherBuild.build ^= 1;
    std::string random(200, '\0');
    // Computed from the index, so the bytes are the same each time and a failure can be repeated.
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string enormous = genuine;
    // The genuine bytes stay in front and only the size is wrong, which must give 413 rather than
    // 422.
    enormous.resize(kMaxReplayBytes + 100, '\x7f');

    struct Case {
        const char* what;
        std::string token;
        std::int64_t score;
        std::optional<std::string> replay;
        int status;
        std::set<std::string> reasons;  // any of these
    };
    // How a changed run ends depends on where the game then leads, so either reason is accepted.
    const std::set<std::string> forged = {"not won", "damaged"};
    const std::vector<Case> cases = {
        {"taps moved", bob, 3, bytesOf(moved), 422, forged},
        {"level changed", bob, 6, bytesOf(otherLevel), 422, forged},
        {"seed changed", bob, 3, bytesOf(otherSeed), 422, forged},
        {"build identity changed", bob, 3, bytesOf(otherBuild), 422, {"other build"}},
        {"truncated", bob, 3, genuine.substr(0, genuine.size() - 3), 422, {"damaged"}},
        {"padded", bob, 3, genuine + std::string(5, '\0'), 422, {"damaged"}},
        {"random bytes", bob, 3, random, 422, {"damaged"}},
        {"enormous", bob, 3, enormous, 413, {"too large"}},
        {"no replay", bob, 3, std::nullopt, 422, {"no replay"}},
        {"the same replay by a second player", bob, 3, genuine, 409, {"taken"}},
        {"a genuine run claiming more than it reaches", bob, 4, other, 422, {"other level"}},
    };
    for (const Case& c : cases) {
        const Reply r = service_->submitScore(c.token, "main", c.score, c.replay);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // A missing reason reads as an empty string, which is in none of the sets, so it fails as
        // well.
        EXPECT_TRUE(c.reasons.count(r.body.value("reason", ""))) << c.what << ": " << r.body;
    }
    const Reply top = service_->top("main");
    EXPECT_EQ(top.body["total"], 1) << top.body;
    // Bob's token is valid but he has no score on the board, hence 404 and not 401.
    EXPECT_EQ(service_->around(bob, "main").status, 404);
    // The second genuine run, claimed honestly, ranks.
    EXPECT_EQ(service_->submitScore(bob, "main", 3, other).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, VerifiedPosts, ::testing::Values(Kind::Sqlite, Kind::Redis, Kind::Cluster),
                         [](const auto& p) {
                             // A new Kind needs its own name here: it would otherwise also be
                             // called Cluster, and GoogleTest rejects duplicate names.
                             return p.param == Kind::Sqlite ? "Sqlite" : p.param == Kind::Redis ? "Redis" : "Cluster";
                         });

}  // namespace
}  // namespace service
