// Scores are ranked only with a replay that reaches them, on every store
// (SQLite, one Redis, a Redis Cluster): forged replays get their answer and
// rank nothing, one run is one post, replays are served back by id, and the
// daily boards take the day's run once per player.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <service/daily.hpp>
#include <service/redis_store.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <thread>

#include "support/processes.hpp"
#include "support/text_replays.hpp"

namespace service {
namespace {

using testing_support::textReplay;
using testing_support::TempDir;

enum class Kind { Sqlite, Redis, Cluster };

// 2026-12-25 12:00 UTC.
constexpr std::int64_t kNoonOfChristmas = 1798200000;

class ReplayPosts : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        std::unique_ptr<Store> store;
        if (GetParam() != Kind::Sqlite && !testing_support::redisInstalled())
            GTEST_SKIP() << "redis-server is not installed";
        if (GetParam() == Kind::Redis) {
            redis_ = std::make_unique<testing_support::RedisServer>();
            store = std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis_->address())});
        } else if (GetParam() == Kind::Cluster) {
            cluster_ = std::make_unique<testing_support::RedisCluster>();
            store = std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(cluster_->seeds())});
        } else {
            store = std::make_unique<SqliteStore>((dir_.path() / "service.db").string());
        }
        service_ = std::make_unique<Service>(std::move(store), AdCatalogue(),
                                             ServiceDesc{.writesPerSecond = 0,
                                                         .replays = testing_support::textReplayCheck(),
                                                         .clock = [this] { return now_.load(); }});
    }

    std::string newPlayer() { return service_->createPlayer(std::nullopt).body["token"].get<std::string>(); }

    static std::string today() { return daily::dateOfDay(daily::dayAt(kNoonOfChristmas)); }
    // A fresh won run of `level` (a level board's score up to level + 1).
    static std::string wonReplayOf(int level) { return textReplay({true, level, 11, level, 100L * level}); }
    static ReplayOutcome dailyRun(std::int64_t day, int paths, bool won) {
        return {won, daily::kLevel, daily::seedOfDay(day), paths, 900};
    }

    TempDir dir_;
    std::unique_ptr<testing_support::RedisServer> redis_;
    std::unique_ptr<testing_support::RedisCluster> cluster_;
    std::unique_ptr<Service> service_;
    std::atomic<std::int64_t> now_{kNoonOfChristmas};
};

// Each forged post gets its own answer and leaves the board as it was.
TEST_P(ReplayPosts, ForgedReplaysAreRefusedWithTheirReason) {
    const std::string ann = newPlayer(), bob = newPlayer();
    // A genuine run: level 4 won, which unlocks level 5.
    const std::string genuine = textReplay({true, 4, 99, 4, 400});
    ASSERT_EQ(service_->submitScore(ann, "main", 5, genuine).status, 200);

    struct Case {
        const char* what;
        std::string token;
        std::int64_t score;
        std::optional<std::string> replay;
        int status;
        std::string reason;
    };
    std::string truncated = textReplay({true, 4, 99, 4, 400});
    truncated.resize(truncated.size() / 2);
    std::string random(300, '\0');
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
    const std::vector<Case> cases = {
        {"no replay", bob, 5, std::nullopt, 422, "no replay"},
        {"a lost run", bob, 5, textReplay({false, 4, 99, 2, 300}), 422, "not won"},
        {"a lower level than the score", bob, 9, textReplay({true, 4, 99, 4, 400}), 422, "other level"},
        {"another build", bob, 5, textReplay({true, 4, 99, 4, 400}, "older"), 422, "other build"},
        {"truncated", bob, 5, truncated, 422, "damaged"},
        {"padded", bob, 5, textReplay({true, 4, 99, 4, 400}) + std::string(16, '\0'), 422, "damaged"},
        {"random bytes", bob, 5, random, 422, "damaged"},
        {"empty", bob, 5, std::string(), 422, "damaged"},
        {"enormous", bob, 5, std::string(kMaxReplayBytes + 1, 'r'), 413, "too large"},
        {"the same replay by another player", bob, 5, genuine, 409, "taken"},
        {"the same replay with another score", ann, 4, genuine, 409, "taken"},
    };
    for (const Case& c : cases) {
        const Reply r = service_->submitScore(c.token, "main", c.score, c.replay);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(r.body.value("reason", ""), c.reason) << c.what;
        EXPECT_TRUE(r.body["error"].is_string()) << c.what;
    }
    const Reply top = service_->top("main");
    EXPECT_EQ(top.body["total"], 1) << top.body;
    EXPECT_EQ(top.body["entries"][0]["score"], 5);
    EXPECT_EQ(service_->around(bob, "main").status, 404);
    // The first poster repeating the post (a retry) gets the same answer.
    const Reply again = service_->submitScore(ann, "main", 5, genuine);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["rank"], 1);
    // A run that reaches more may claim less.
    EXPECT_EQ(service_->submitScore(bob, "main", 3, textReplay({true, 4, 99, 4, 400})).body["best"], 3);
}

TEST_P(ReplayPosts, ReplaysAreServedBackByTheIdTheirPostAnswered) {
    const std::string ann = newPlayer();
    std::string bytes = textReplay({true, 2, 5, 2, 200});
    const Reply posted = service_->submitScore(ann, "main", 3, bytes);
    ASSERT_EQ(posted.status, 200);
    const std::string id = posted.body["replay"].get<std::string>();
    const Reply served = service_->replay(id);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.bytes, bytes);
    EXPECT_EQ(served.contentType, "application/octet-stream");
    // Refused replays are not kept.
    const Reply refused = service_->submitScore(ann, "main", 3, textReplay({false, 2, 5, 1, 100}));
    ASSERT_EQ(refused.status, 422);
    EXPECT_FALSE(refused.body.contains("replay"));
    std::string other = id;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(service_->replay(other).status, 404);
    for (const char* bad : {"", "xyz", "../replays", "0123456789abcdef0123456789ABCDEF"})
        EXPECT_EQ(service_->replay(bad).status, 400) << bad;
}

// Of many players posting one replay at once, exactly one ranks with it.
TEST_P(ReplayPosts, OneReplayRanksForOnePlayerEvenWhenPostedAtOnce) {
    constexpr int kPlayers = 8;
    std::vector<std::string> tokens;
    for (int i = 0; i < kPlayers; ++i) tokens.push_back(newPlayer());
    const std::string shared = textReplay({true, 6, 3, 6, 600});
    std::atomic<int> ranked{0}, taken{0};
    std::vector<std::thread> threads;
    for (const auto& token : tokens)
        threads.emplace_back([&, token] {
            const int status = service_->submitScore(token, "race", 7, shared).status;
            ranked += status == 200;
            taken += status == 409;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ranked, 1);
    EXPECT_EQ(taken, kPlayers - 1);
    EXPECT_EQ(service_->top("race").body["total"], 1);
}

// A post and its retries at once (a client that gave up waiting) all answer
// as the first: ranked, with one entry on the board.
TEST_P(ReplayPosts, APostAndItsRetriesAtOnceAllRankTheSameEntry) {
    constexpr int kTries = 8;
    const std::string ann = newPlayer();
    const std::string run = textReplay({true, 6, 4, 6, 600});
    std::vector<Reply> replies(kTries);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTries; ++i)
        threads.emplace_back([&, i] { replies[static_cast<std::size_t>(i)] = service_->submitScore(ann, "retry", 7, run); });
    for (auto& t : threads) t.join();
    for (const auto& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body["best"], 7);
        EXPECT_EQ(reply.body["rank"], 1);
        EXPECT_EQ(reply.body["replay"], replies[0].body["replay"]);
    }
    EXPECT_EQ(service_->top("retry").body["total"], 1);
}

TEST_P(ReplayPosts, TheDailyBoardTakesTheDaysRunOncePerPlayer) {
    const std::int64_t day = daily::dayAt(kNoonOfChristmas);
    const Reply info = service_->daily();
    ASSERT_EQ(info.status, 200);
    EXPECT_EQ(info.body["date"], "2026-12-25");
    EXPECT_EQ(info.body["yesterday"], "2026-12-24");
    EXPECT_EQ(info.body["level"], daily::kLevel);
    EXPECT_EQ(info.body["seed"], daily::seedOfDay(day));

    const std::string ann = newPlayer(), bob = newPlayer();
    // Paths passed, and one more for the door.
    const Reply first = service_->submitDaily(ann, today(), 7, textReplay(dailyRun(day, 7, false)));
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(testing_support::standing(first.body), (nlohmann::json{{"best", 7}, {"rank", 1}, {"total", 1}}));
    // A better run later the same day is practice: the first stays.
    const Reply practice =
        service_->submitDaily(ann, today(), daily::kLevel + 1, textReplay(dailyRun(day, daily::kLevel, true)));
    ASSERT_EQ(practice.status, 200);
    EXPECT_EQ(practice.body["best"], 7);
    EXPECT_EQ(service_->submitDaily(bob, today(), daily::kLevel + 1, textReplay(dailyRun(day, daily::kLevel, true)))
                  .body["rank"],
              1);

    struct Case {
        const char* what;
        std::string date;
        std::int64_t score;
        std::optional<std::string> replay;
        int status;
        std::string reason;
    };
    const std::string carol = newPlayer();
    const std::vector<Case> cases = {
        {"no replay", today(), 3, std::nullopt, 422, "no replay"},
        {"yesterday's seed on today's board", today(), 3, textReplay(dailyRun(day - 1, 3, false)), 422, "other level"},
        {"another level with the day's seed", today(), 3,
         textReplay({false, daily::kLevel - 1, daily::seedOfDay(day), 3, 100}), 422, "other level"},
        {"more paths than the run passed", today(), 4, textReplay(dailyRun(day, 3, false)), 422, "score not reached"},
        {"a door it did not reach", today(), daily::kLevel + 1, textReplay(dailyRun(day, daily::kLevel, false)), 422,
         "score not reached"},
        {"another build", today(), 3, textReplay(dailyRun(day, 3, false), "older"), 422, "other build"},
        {"damaged", today(), 3, std::string("run won"), 422, "damaged"},
        {"a board two days old", "2026-12-23", 3, textReplay(dailyRun(day - 2, 3, false)), 422, "closed"},
        {"tomorrow", "2026-12-26", 3, textReplay(dailyRun(day + 1, 3, false)), 404, ""},
        {"not a date", "2026-02-30", 3, textReplay(dailyRun(day, 3, false)), 400, ""},
    };
    for (const Case& c : cases) {
        const Reply r = service_->submitDaily(carol, c.date, c.score, c.replay);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(r.body.value("reason", ""), c.reason) << c.what;
    }
    EXPECT_EQ(service_->dailyTop(today()).body["total"], 2);
    // Nor does the level board route lead onto a daily board.
    EXPECT_EQ(service_->submitScore(carol, daily::boardOf(today()), 13, textReplay({true, 12, 1, 12, 1})).status, 400);

    // Posted late, yesterday's run still lands on yesterday's board; after
    // midnight both boards stay readable.
    EXPECT_EQ(service_->submitDaily(carol, "2026-12-24", 2, textReplay(dailyRun(day - 1, 2, false))).status, 200);
    now_ += 86400;
    EXPECT_EQ(service_->daily().body["date"], "2026-12-26");
    EXPECT_EQ(service_->dailyTop("2026-12-25").body["total"], 2);
    EXPECT_EQ(service_->dailyTop("2026-12-24").body["total"], 1);
    EXPECT_EQ(service_->submitDaily(carol, "2026-12-24", 2, textReplay(dailyRun(day - 1, 2, false))).body["reason"],
              "closed");
    EXPECT_EQ(service_->dailyTop("2026-12-27").status, 404);
}

// Around-me finds a player far down a daily board of many.
TEST_P(ReplayPosts, TheDailyBoardShowsAPlayerFarDownTheirOwnRank) {
    const std::string board = daily::boardOf(today());
    std::vector<ImportedScore> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back({"i" + std::to_string(i), "", 5 + i % 8});
    service_->store().importScores(board, rows);
    const std::int64_t day = daily::dayAt(kNoonOfChristmas);
    const std::string me = newPlayer();
    ASSERT_EQ(service_->submitDaily(me, today(), 1, textReplay(dailyRun(day, 1, false))).status, 200);
    const Reply around = service_->dailyAround(me, today(), 5);
    ASSERT_EQ(around.status, 200);
    EXPECT_EQ(around.body["total"], 3001);
    const auto& entries = around.body["entries"];
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["rank"], 3001);
    EXPECT_EQ(entries.back()["player"], service_->me(me).body["player"]);
}

// Each board entry carries the replay that reached it: the first run of its
// score, moved on only by a run of a higher one; rows from before replays
// were kept carry none, and a link left behind by its entry is not shown.
TEST_P(ReplayPosts, BoardEntriesCarryTheReplayThatReachedThem) {
    const std::string ann = newPlayer(), bob = newPlayer();
    const std::string annId = service_->me(ann).body["player"];
    auto posted = [&](const std::string& token, std::int64_t score, const std::string& bytes) {
        const Reply r = service_->submitScore(token, "main", score, bytes);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body.value("replay", "");
    };
    auto entryOf = [](const Reply& page, const std::string& player) {
        for (const auto& e : page.body["entries"])
            if (e["player"] == player) return e;
        return nlohmann::json();
    };
    const std::string first = posted(ann, 3, wonReplayOf(2));
    posted(ann, 2, wonReplayOf(1));  // lower: the entry stays at 3
    posted(ann, 3, wonReplayOf(2));  // the same score by another run: the first one reached it
    EXPECT_EQ(entryOf(service_->top("main"), annId).value("replay", ""), first);
    EXPECT_EQ(entryOf(service_->around(ann, "main"), annId).value("replay", ""), first);
    const std::string better = posted(ann, 6, wonReplayOf(5));
    EXPECT_NE(better, first);
    EXPECT_EQ(entryOf(service_->top("main"), annId).value("replay", ""), better);
    // The id is the one the replay is served by.
    EXPECT_EQ(service_->replay(better).status, 200);

    // Rows from before: no replay key at all in their entry (old readers see
    // the answer they always saw); a link whose score the entry left is not shown.
    service_->store().importScores("main", std::vector<ImportedScore>{{"old1", "Old", 9}, {"old2", "", 1}});
    service_->store().linkReplay("main", "old1", 8, std::string(32, 'c'));
    const Reply top = service_->top("main");
    ASSERT_EQ(top.status, 200);
    for (const char* old : {"old1", "old2"}) {
        const auto e = entryOf(top, old);
        ASSERT_TRUE(e.is_object()) << old << ": " << top.body;
        EXPECT_FALSE(e.contains("replay")) << e;
    }
    service_->store().linkReplay("main", "old1", 9, std::string(32, 'd'));
    EXPECT_EQ(entryOf(service_->top("main"), "old1").value("replay", ""), std::string(32, 'd'));
    // A lower link does not replace a higher one.
    service_->store().linkReplay("main", "old1", 8, std::string(32, 'e'));
    EXPECT_EQ(entryOf(service_->top("main"), "old1").value("replay", ""), std::string(32, 'd'));

    // The daily board keeps the first run of the day, and its link with it.
    const std::int64_t day = daily::dayAt(kNoonOfChristmas);
    const std::string bobId = service_->me(bob).body["player"];
    const Reply daily = service_->submitDaily(bob, today(), 4, textReplay(dailyRun(day, 4, false)));
    ASSERT_EQ(daily.status, 200);
    ASSERT_EQ(service_->submitDaily(bob, today(), 9, textReplay(dailyRun(day, 9, false))).status, 200);
    EXPECT_EQ(entryOf(service_->dailyTop(today()), bobId).value("replay", ""), daily.body["replay"]);
    EXPECT_EQ(entryOf(service_->dailyAround(bob, today()), bobId).value("replay", ""), daily.body["replay"]);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReplayPosts, ::testing::Values(Kind::Sqlite, Kind::Redis, Kind::Cluster),
                         [](const auto& p) {
                             return p.param == Kind::Sqlite ? "Sqlite" : p.param == Kind::Redis ? "Redis" : "Cluster";
                         });

}  // namespace
}  // namespace service
