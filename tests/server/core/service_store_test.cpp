// The service core on each store: the same table of behaviours runs against
// SQLite and against a real Redis started for the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <service/redis_store.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <thread>

#include "support/processes.hpp"
#include "support/text_replays.hpp"

namespace service {
namespace {

using testing_support::RedisServer;
using testing_support::TempDir;

// The parameter of the fixture below; each TEST_P runs once for each value.
enum class Kind { Sqlite, Redis };

// Has a banner and a rewarded ad but none for "interstitial", which the ad test relies on for its
// 204. It is parsed from text, so it has no folder of pictures either. The result is dereferenced
// without a check, so the text must stay a valid catalogue.
AdCatalogue testCatalogue() {
    return *AdCatalogue::parse(R"({"ads": [
        {"id": "b1", "format": "banner", "title": "T", "text": "X", "image": "i.png", "link": "zigzag://play"},
        {"id": "r1", "format": "rewarded", "title": "T", "text": "X", "image": "i.png", "link": "zigzag://shop",
         "reward": {"type": "coins", "amount": 25}}]})");
}

class ServiceOnStore : public ::testing::TestWithParam<Kind> {
protected:
    // Redis has to be running before makeService, which asks it for its address. When the test is
    // skipped, SetUp returns at that point and service_ stays null; the test body does not run
    // then.
    void SetUp() override {
        if (GetParam() == Kind::Redis) {
            if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
            redis_ = std::make_unique<RedisServer>();
        }
        // 20 writes a second for a player is the rate that the rate-limit test counts on. Tests
        // that write more replace the service with makeService(0).
        service_ = makeService(20);
    }

    // Opens the same data at each call: the one database file in dir_, or the one Redis of this
    // test. A test can thus swap in a service with another rate.
    std::unique_ptr<Service> makeService(double writesPerSecond) {
        std::unique_ptr<Store> store;
        if (GetParam() == Kind::Redis)
            store = std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis_->address())});
        else
            store = std::make_unique<SqliteStore>((dir_.path() / "service.db").string());
        return std::make_unique<Service>(std::move(store), testCatalogue(),
                                         ServiceDesc{.version = "test", .writesPerSecond = writesPerSecond, .replays = testing_support::textReplayCheck()});
    }

    // Returns the token, which is what the service's calls take to know the player. It uses EXPECT
    // because gtest's ASSERT macros work just in functions that return nothing; if creation fails,
    // reading the absent token throws and ends the test.
    std::string newPlayer(const std::string& name) {
        Reply r = service_->createPlayer(name);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.body["token"].get<std::string>();
    }
    // Replies about boards name players by id and not by token, so tests use this to find a
    // player's own row.
    std::string idOf(const std::string& token) { return service_->me(token).body["player"].get<std::string>(); }

    // "name:score" per entry, in board order.
    static std::vector<std::string> entries(const Reply& r) {
        std::vector<std::string> out;
        // A page may start anywhere on the board, so the first rank is taken as given and each
        // later one must be one higher. An empty page starts at 0 and the loop does not run.
        std::int64_t expectRank = r.body["entries"].empty() ? 0 : r.body["entries"][0]["rank"].get<std::int64_t>();
        for (const auto& e : r.body["entries"]) {
            EXPECT_EQ(e["rank"].get<std::int64_t>(), expectRank++);
            out.push_back(e["name"].get<std::string>() + ":" + std::to_string(e["score"].get<std::int64_t>()));
        }
        return out;
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // service closes its store, then Redis stops, and the folder with the database file goes last.
    TempDir dir_;
    std::unique_ptr<RedisServer> redis_;
    std::unique_ptr<Service> service_;
};

TEST_P(ServiceOnStore, PlayersSignInWithTheirTokenOnly) {
    const std::string token = newPlayer("Ann");
    Reply me = service_->me(token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["name"], "Ann");
    EXPECT_EQ(me.body["player"].get<std::string>().size(), 25u);

    Reply anonymous = service_->createPlayer(std::nullopt);
    ASSERT_EQ(anonymous.status, 201);
    EXPECT_EQ(service_->me(anonymous.body["token"].get<std::string>()).body["name"], "");
    EXPECT_NE(anonymous.body["player"], me.body["player"]);

    std::string wrong = token;
    // Swaps one character for a different one whatever it was, so the token keeps its length and
    // is wrong in a single place.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    // Wrong in different ways: empty, one character changed, one too short, one too long, and 64
    // letters that are no hex digits. All must give the same 401, with an error text.
    for (const std::string& bad : {std::string(), wrong, token.substr(1), token + "0", std::string(64, 'g')}) {
        Reply r = service_->me(bad);
        EXPECT_EQ(r.status, 401) << bad;
        EXPECT_TRUE(r.body["error"].is_string());
    }
    // A name that is too long or holds a control character is refused with 400 instead of being
    // cut or cleaned.
    EXPECT_EQ(service_->createPlayer(std::string(25, 'x')).status, 400);
    EXPECT_EQ(service_->createPlayer(std::string("a\nb")).status, 400);
    // Names that read as another: a direction override, invisible joiners and marks.
    for (const char* hidden : {"Ann\u202EnnA", "An\u200Bn", "\u2066Ann\u2069", "Ann\u200F", "\uFEFFAnn"}) {
        // These strings look like "Ann" on screen or turn the text round while holding different
        // characters, so two players could seem to have one name. They are refused rather than
        // stripped.
        const Reply r = service_->createPlayer(std::string(hidden));
        EXPECT_EQ(r.status, 400) << hidden;
        EXPECT_TRUE(r.body["error"].is_string()) << hidden;
    }
}

TEST_P(ServiceOnStore, BestScoresRankWithTiesToWhoReachedThemFirst) {
    const std::string ann = newPlayer("Ann"), bob = newPlayer("Bob"), cid = newPlayer("Cid");
    // The reply to a post gives the standing right after it, so total grows with each new player.
    // Bob equals Ann's 100 but came later and gets rank 2.
    EXPECT_EQ(testing_support::standing(service_->submitScore(ann, "main", 100, testing_support::wonReplay(100)).body), (nlohmann::json{{"best", 100}, {"rank", 1}, {"total", 1}}));
    EXPECT_EQ(testing_support::standing(service_->submitScore(bob, "main", 100, testing_support::wonReplay(100)).body), (nlohmann::json{{"best", 100}, {"rank", 2}, {"total", 2}}));
    EXPECT_EQ(testing_support::standing(service_->submitScore(cid, "main", 50, testing_support::wonReplay(50)).body), (nlohmann::json{{"best", 50}, {"rank", 3}, {"total", 3}}));
    // A lower or equal score keeps the best and its place.
    EXPECT_EQ(testing_support::standing(service_->submitScore(ann, "main", 100, testing_support::wonReplay(100)).body), (nlohmann::json{{"best", 100}, {"rank", 1}, {"total", 3}}));
    EXPECT_EQ(testing_support::standing(service_->submitScore(ann, "main", 7, testing_support::wonReplay(7)).body), (nlohmann::json{{"best", 100}, {"rank", 1}, {"total", 3}}));
    // Reaching 100 again after a better score does not beat the one who was there first.
    EXPECT_EQ(service_->submitScore(cid, "main", 100, testing_support::wonReplay(100)).body["rank"], 3);
    // A better score moves Bob from rank 2 to 1. The list after it shows both rules at once: 101
    // leads, and of the two at 100 Ann stands above Cid, who got there last.
    EXPECT_EQ(service_->submitScore(bob, "main", 101, testing_support::wonReplay(101)).body["rank"], 1);
    EXPECT_EQ(entries(service_->top("main")), (std::vector<std::string>{"Bob:101", "Ann:100", "Cid:100"}));
    // Boards are separate.
    EXPECT_EQ(service_->submitScore(cid, "other", 1, testing_support::wonReplay(1)).body["total"], 1);
    // A board nobody has posted to reads as an empty list with total 0, not as an error.
    EXPECT_EQ(service_->top("empty").body, (nlohmann::json{{"entries", nlohmann::json::array()}, {"total", 0}}));
}

// The stores order the whole 64-bit range (no run reaches such levels, so
// the board's store is written directly).
TEST_P(ServiceOnStore, ScoresCoverTheWhole64BitRange) {
    // Besides zero, -1 and both ends of the range, the list holds 2^53 + 1 and 2^53. A double
    // cannot tell these two apart, and Redis keeps sorted-set scores as doubles, so a store that
    // relied on them alone would merge the two.
    const std::int64_t values[] = {0,
                                   -1,
                                   std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min(),
                                   (1LL << 53) + 1,
                                   1LL << 53};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const std::string token = newPlayer("p" + std::to_string(i));
        const PlayerRecord player{idOf(token), "p" + std::to_string(i)};
        // The standing must give back the exact value; a score rounded on its way through the
        // store would already fail here.
        ASSERT_EQ(service_->store().submitScore("wide", player, values[i]).best, values[i]);
    }
    // p4 has to stand above p5 although they differ by 1 at 2^53. They were also written in that
    // order, so it is the exact scores printed here that show they were not merged into a tie.
    EXPECT_EQ(entries(service_->top("wide")),
              (std::vector<std::string>{"p2:9223372036854775807", "p4:9007199254740993", "p5:9007199254740992", "p0:0",
                                        "p1:-1", "p3:-9223372036854775808"}));
}

TEST_P(ServiceOnStore, TopAndAroundPageTheBoard) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 12; ++i) {
        tokens.push_back(newPlayer("n" + std::to_string(i)));
        // Scores fall as i grows, so player i has rank i + 1, which the expected ranks below are
        // worked out from. Each player posts once and stays clear of the write limit.
        service_->submitScore(tokens.back(), "b", 100 - i, testing_support::wonReplay(100 - i));  // n0 first ... n11 last
    }
    EXPECT_EQ(entries(service_->top("b", 3)), (std::vector<std::string>{"n0:100", "n1:99", "n2:98"}));
    EXPECT_EQ(service_->top("b").body["entries"].size(), 10u);
    EXPECT_EQ(service_->top("b", 100).body["total"], 12);
    struct Case {
        int who, limit;
        std::int64_t firstRank;
    };
    // Each case is player index, limit and the first rank expected. Player 6 has rank 7, so five
    // rows centred on it are 5 to 9. Near an end the window slides instead of shrinking: player
    // 11, at rank 12, gets 8 to 12, and player 0 gets 1 to 5.
    for (const Case c : {Case{6, 5, 5}, Case{0, 5, 1}, Case{1, 4, 1}, Case{11, 5, 8}, Case{10, 3, 10}, Case{5, 1, 6},
                         Case{5, 100, 1}}) {
        Reply r = service_->around(tokens[static_cast<std::size_t>(c.who)], "b", c.limit);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body["entries"][0]["rank"], c.firstRank) << c.who << " " << c.limit;
        // The page is full even at the edges of the board; it gets shorter than the limit just
        // when the board itself has fewer rows, as with limit 100 and 12 players.
        EXPECT_EQ(r.body["entries"].size(), static_cast<std::size_t>(std::min(c.limit, 12)));
        EXPECT_EQ(r.body["total"], 12);
        bool mine = false;
        for (const auto& e : r.body["entries"])
            mine = mine || e["player"] == idOf(tokens[static_cast<std::size_t>(c.who)]);
        EXPECT_TRUE(mine) << c.who;
    }
    const std::string newcomer = newPlayer("new");
    // A known player without a score on the board gives 404, while a missing token gives 401, so a
    // client can tell "not ranked yet" from "not signed in".
    EXPECT_EQ(service_->around(newcomer, "b").status, 404);
    EXPECT_EQ(service_->around("", "b").status, 401);
    // A limit outside 1 to 100 is refused here too, and not moved into the range, since the
    // service can be called without going through the routes.
    for (int limit : {0, 101, -1}) {
        EXPECT_EQ(service_->top("b", limit).status, 400);
        EXPECT_EQ(service_->around(tokens[0], "b", limit).status, 400);
    }
    EXPECT_EQ(service_->top("a/b").status, 400);
}

TEST_P(ServiceOnStore, AchievementProgressNeverGoesDown) {
    const std::string token = newPlayer("Ann");
    EXPECT_EQ(service_->setProgress(token, "first.turn", 40).body,
              (nlohmann::json{{"progress", 40}, {"unlocked", false}}));
    // The reply carries the stored progress and not the one just sent, which is how a client
    // learns that its lower value changed nothing.
    EXPECT_EQ(service_->setProgress(token, "first.turn", 10).body,
              (nlohmann::json{{"progress", 40}, {"unlocked", false}}));
    EXPECT_EQ(service_->setProgress(token, "first.turn", 100).body,
              (nlohmann::json{{"progress", 100}, {"unlocked", true}}));
    EXPECT_EQ(service_->setProgress(token, "first.turn", 0).body["progress"], 100);
    // Sent after "first.turn" but expected before it below, so the list is not in order of
    // arrival. Progress 0 still makes an entry.
    service_->setProgress(token, "a.level", 0);
    EXPECT_EQ(service_->achievements(token).body,
              (nlohmann::json{{"achievements",
                               {{{"id", "a.level"}, {"progress", 0}, {"unlocked", false}},
                                {{"id", "first.turn"}, {"progress", 100}, {"unlocked", true}}}}}));
    EXPECT_EQ(service_->achievements(newPlayer("Bob")).body["achievements"].size(), 0u);
    // 1 << 40 has all of its low 32 bits at zero. If it were narrowed to an int before the range
    // check it would become 0 and be accepted.
    for (std::int64_t bad : {-1LL, 101LL, 1LL << 40}) EXPECT_EQ(service_->setProgress(token, "x", bad).status, 400);
    EXPECT_EQ(service_->setProgress(token, "", 5).status, 400);
    EXPECT_EQ(service_->setProgress("nope", "x", 5).status, 401);
}

TEST_P(ServiceOnStore, HouseAdsAndTheirEvents) {
    Reply banner = service_->ad("banner");
    ASSERT_EQ(banner.status, 200);
    EXPECT_EQ(banner.body["id"], "b1");
    // The amount was written as 25 in the catalogue. The JSON library compares numbers by value,
    // so 25 and 25.0 are equal here.
    EXPECT_EQ(service_->ad("rewarded").body["reward"], (nlohmann::json{{"type", "coins"}, {"amount", 25.0}}));
    // The two kinds of "nothing" differ: a format that exists but has no ad in this catalogue
    // answers 204, a format that is not known answers 404.
    EXPECT_EQ(service_->ad("interstitial").status, 204);
    EXPECT_EQ(service_->ad("popup").status, 404);
    EXPECT_EQ(service_->adEvent("b1", "impression").status, 200);
    EXPECT_EQ(service_->adEvent("b1", "impression").status, 200);
    EXPECT_EQ(service_->adEvent("b1", "click").status, 200);
    // Repeated events add up rather than count once, and impressions and clicks are counted apart.
    // The counts are read from the store.
    EXPECT_EQ(service_->store().adEventCount("b1", "impression"), 2);
    EXPECT_EQ(service_->store().adEventCount("b1", "click"), 1);
    EXPECT_EQ(service_->adEvent("b1", "view").status, 400);
    EXPECT_EQ(service_->adEvent("zz", "click").status, 404);
    // An id that is not well formed is refused with 400 before the question of whether such an ad
    // exists, which would be 404.
    EXPECT_EQ(service_->adEvent("../b1", "click").status, 400);
}

TEST_P(ServiceOnStore, WritesPerPlayerAreRateLimited) {
    const std::string ann = newPlayer("Ann"), bob = newPlayer("Bob");
    int accepted = 0, limited = 0;
    // Thirty posts against a burst of 20. Those after the burst are refused unless the allowance
    // has refilled meanwhile, so the number let through is bounded and not exact.
    for (int i = 0; i < 30; ++i) {
        const int status = service_->submitScore(ann, "main", i, testing_support::wonReplay(i)).status;
        accepted += status == 200;
        limited += status == 429;
    }
    // Leaves no room for a third outcome: a post that failed with any other status would make the
    // two counts fall short of 30.
    EXPECT_EQ(limited, 30 - accepted);
    EXPECT_GE(accepted, 20);
    EXPECT_LT(accepted, 30);
    // Bob still gets through while Ann is being refused, so the allowance belongs to the player
    // and not to the board or the server.
    EXPECT_EQ(service_->submitScore(bob, "main", 1, testing_support::wonReplay(1)).status, 200);
    EXPECT_EQ(service_->top("main").status, 200);  // reads are not limited
}

// Seconds since `from`, on the clock the limits refill with.
double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A burst of the minute's allowance from one address, then 429s. The limits
// refill with real time (half an account and two events a second): however
// long the loop took, what was let through is the burst and that refill at
// most, which a server without the limit, letting through every one of up to
// 1 000, cannot meet.
TEST_P(ServiceOnStore, NewPlayersAndAdEventsAreLimitedPerAddress) {
    int created = 0;
    std::optional<service::Reply> refused;
    const auto creating = std::chrono::steady_clock::now();
    // Stops at the first refusal. The bound of 1000 is there so that a service without the limit
    // ends the loop and fails the test instead of running on.
    for (int i = 0; i < 1000 && !refused; ++i) {
        service::Reply r = service_->createPlayer(std::nullopt, "192.0.2.7");
        if (r.status == 201) ++created;
        else refused = r;
    }
    const double creatingSeconds = secondsSince(creating);
    ASSERT_TRUE(refused) << created << " created";
    EXPECT_EQ(refused->status, 429);
    // A refusal also says how long to wait, in seconds.
    EXPECT_EQ(refused->retryAfterSeconds, 60);
    EXPECT_GE(created, 30);
    // The refill is 30 accounts in 60 seconds. Had the loop taken 4 seconds, 4 * 30 / 60 allows 2
    // more, so 32 at most; the cast drops any fraction.
    EXPECT_LE(created, 30 + static_cast<int>(creatingSeconds * 30 / 60)) << "in " << creatingSeconds << " s";

    int events = 0;
    bool eventRefused = false;
    const auto sending = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000 && !eventRefused; ++i) {
        const service::Reply r = service_->adEvent("b1", "click", "192.0.2.7");
        // A status other than 200 or 429 leaves the flag false, so the loop goes on and the
        // assertion after it reports that no proper refusal came.
        if (r.status == 200) ++events;
        else eventRefused = r.status == 429;
    }
    const double sendingSeconds = secondsSince(sending);
    ASSERT_TRUE(eventRefused) << events << " counted";
    EXPECT_GE(events, 120);
    // Events refill at 120 in 60 seconds, so a loop of 3 seconds could let 126 through. This limit
    // is kept apart from the one for accounts, which this address has just used up.
    EXPECT_LE(events, 120 + static_cast<int>(sendingSeconds * 120 / 60)) << "in " << sendingSeconds << " s";
    EXPECT_EQ(service_->store().adEventCount("b1", "click"), events) << "a refused event was counted";
    // Other addresses, and the game in process, are not held back by it.
    EXPECT_EQ(service_->createPlayer(std::nullopt, "192.0.2.8").status, 201);
    EXPECT_EQ(service_->adEvent("b1", "click", "192.0.2.8").status, 200);
    // A call without an address, as made inside the game's own process, falls under no address
    // limit.
    EXPECT_EQ(service_->createPlayer(std::nullopt).status, 201);
}

TEST_P(ServiceOnStore, ImportedBoardsRankLikeSubmittedOnes) {
    std::vector<ImportedScore> rows;
    // i % 100 gives each score from 0 to 99 to exactly 50 players, with long runs of ties whose
    // order must follow the order of the rows.
    for (int i = 0; i < 5000; ++i) rows.push_back({"i" + std::to_string(i), "imp", i % 100});
    service_->store().importScores("big", rows);
    const std::string token = newPlayer("late");
    // 50 imported players have 99; the newcomer reaching 99 later ranks after them.
    EXPECT_EQ(testing_support::standing(service_->submitScore(token, "big", 99, testing_support::wonReplay(99)).body), (nlohmann::json{{"best", 99}, {"rank", 51}, {"total", 5001}}));
    // Of the 50 rows with score 99 the first is i99, so the import has kept row order as the order
    // in which the scores were reached.
    EXPECT_EQ(service_->top("big", 1).body["entries"][0]["player"], "i99");
}

TEST_P(ServiceOnStore, RanksMatchAReferenceModelOnABoardFullOfTies) {
    // A rate of 0 sets no limit on a player's writes. One player can be drawn many times in the
    // rounds below, and a single refused post would make the model and the store differ.
    service_ = makeService(0);
    // Reference: (score, order reached) per player; rank = 1 + entries ahead.
    std::map<std::string, std::pair<std::int64_t, int>> model;
    std::vector<ImportedScore> rows;
    std::mt19937 random(11);
    int reached = 0;
    for (int i = 0; i < 2000; ++i) {
        // There are 601 possible scores for 2000 rows, so many rows must tie and the order of
        // arrival decides much of the board. The generator has a fixed seed, which makes a failure
        // repeatable.
        rows.push_back(
            {"f" + std::to_string(i), "f", std::uniform_int_distribution<std::int64_t>(-300, 300)(random) * 1000});
        model[rows.back().player] = {rows.back().score, reached++};
    }
    service_->store().importScores("ties", rows);
    std::vector<std::string> tokens;
    for (int i = 0; i < 20; ++i) tokens.push_back(newPlayer("w" + std::to_string(i)));
    for (int round = 0; round < 60; ++round) {
        const std::size_t who = random() % tokens.size();
        const std::int64_t score = std::uniform_int_distribution<std::int64_t>(-300, 300)(random) * 1000;
        const std::string id = idOf(tokens[who]);
        auto it = model.find(id);
        // The comparison is strict, as in the service: an equal or lower score leaves both the old
        // score and its place among ties alone. Just a real improvement takes the next number in
        // the order reached.
        if (it == model.end() || score > it->second.first) model[id] = {score, reached++};
        const auto mine = model[id];
        // Counts ahead by looking at every entry, with no index or shortcut, so that the model
        // shares no method with the stores it checks. Ahead means a higher score, or the same
        // score reached earlier.
        std::int64_t ahead = 0;
        for (const auto& [player, entry] : model)
            ahead += entry.first > mine.first || (entry.first == mine.first && entry.second < mine.second);
        Reply r = service_->submitScore(tokens[who], "ties", score, testing_support::wonReplay(score));
        ASSERT_EQ(r.body["rank"], ahead + 1) << "round " << round;
        ASSERT_EQ(r.body["total"], static_cast<std::int64_t>(model.size()));
        // The page is read by another path than the reply to a post, so both must name the same
        // rank for this player.
        Reply page = service_->around(tokens[who], "ties", 7);
        bool found = false;
        for (const auto& e : page.body["entries"])
            if (e["player"] == id) found = e["rank"] == ahead + 1;
        ASSERT_TRUE(found) << page.body;
    }
}

TEST_P(ServiceOnStore, ConcurrentWritersGetConsistentRanks) {
    service_ = makeService(0);
    constexpr int kThreads = 8, kPerThread = 25;
    std::vector<std::string> tokens;
    for (int i = 0; i < kThreads * kPerThread; ++i) tokens.push_back(newPlayer("c" + std::to_string(i)));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each thread its own 25 players, thread 2 taking 50 to 74. No player is
                // written from two threads, so the final score of each is known although the order
                // between threads is not.
                const std::size_t who = static_cast<std::size_t>(t * kPerThread + i);
                // Three rising scores, so each post improves the last and moves the player on the
                // board while others are moving too. Player 7 sends 71, 72 and 73.
                for (int s = 1; s <= 3; ++s)
                    if (service_->submitScore(tokens[who], "race", static_cast<std::int64_t>(who) * 10 + s, testing_support::wonReplay(static_cast<std::int64_t>(who) * 10 + s)).status != 200)
                        ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    Reply top = service_->top("race", 100);
    EXPECT_EQ(top.body["total"], kThreads * kPerThread);
    // The best is player 199 with 199 * 10 + 3, that is 1993.
    EXPECT_EQ(top.body["entries"][0]["score"], (kThreads * kPerThread - 1) * 10 + 3);
    // The final scores are ten apart, so no two are equal and the order must be strictly falling.
    // A lost or half-made update would show as an equal or rising pair.
    for (std::size_t i = 1; i < top.body["entries"].size(); ++i)
        EXPECT_GT(top.body["entries"][i - 1]["score"].get<std::int64_t>(),
                  top.body["entries"][i]["score"].get<std::int64_t>());
}

TEST_P(ServiceOnStore, HealthNamesTheStore) {
    Reply health = service_->health();
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(health.body["status"], "ok");
    EXPECT_EQ(health.body["version"], "test");
    EXPECT_EQ(health.body["store"], GetParam() == Kind::Redis ? "redis" : "sqlite");
}

// Two servers on one Redis let a player through at the rate once, not twice.
TEST(ServiceOnRedis, TheWriteLimitIsSharedByAllServers) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis;
    // Each call makes a store with its own client, so the two services share nothing within this
    // process and meet just in Redis.
    auto open = [&] {
        return std::make_unique<Service>(
            std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address())}), AdCatalogue(),
            ServiceDesc{.writesPerSecond = 10, .replays = testing_support::textReplayCheck()});
    };
    auto first = open(), second = open();
    const std::string token = first->createPlayer("Ann").body["token"].get<std::string>();
    // Writes alternate between the two until each has refused one. Each
    // server on its own would let 10 through before it refuses; shared, the
    // two let 10 through in all, plus what the limit gave back meanwhile
    // (10 a second, however slow the loop).
    int accepted = 0;
    bool refused[2] = {false, false};
    const auto writing = std::chrono::steady_clock::now();
    // Even turns go to the first server and odd ones to the second. Both have to refuse once,
    // which proves that each of them sees the allowance used up by the other.
    for (int i = 0; i < 1000 && !(refused[0] && refused[1]); ++i) {
        const int status = (i % 2 ? *first : *second).submitScore(token, "main", i, testing_support::wonReplay(i)).status;
        accepted += status == 200;
        if (status == 429) refused[i % 2] = true;
    }
    const double seconds = secondsSince(writing);
    ASSERT_TRUE(refused[0] && refused[1]);
    EXPECT_GE(accepted, 10);
    // What the limit gave back depends on the time taken. If the loop ran 2.5 seconds, up to 10 +
    // 25 = 35 may pass; two separate allowances in a fast loop would pass 20.
    EXPECT_LE(accepted, 10 + static_cast<int>(seconds * 10)) << "in " << seconds << " s";
}

// Health says 503, with the reason, while the store refuses writes, and 200 once it takes them again.
TEST(ServiceOnSqlite, HealthIsUnavailableWhileTheDiskRefusesWrites) {
    TempDir dir;
    Service svc(std::make_unique<SqliteStore>((dir.path() / "full.db").string()), AdCatalogue());
    ASSERT_EQ(svc.health().status, 200);
    // A file-size limit of one byte fails every write the way a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored because its default action would end the whole process; ignored, the
    // write simply fails with an error that the store can report. The old limit is kept here so
    // that it can be put back.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit full = saved;
    // Lowers just the soft limit. The hard one stays as it was, and so the process may raise the
    // soft limit again without privileges.
    full.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &full);
    const Reply refused = svc.health();
    const Reply created = svc.createPlayer("Ann");
    // The limit counts for the whole process, including a test log written to a file. It is lifted
    // before the results are checked, so that a failure message can still be written.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body["status"], "unavailable");
    EXPECT_NE(refused.body["reason"].get<std::string>().find("sqlite"), std::string::npos) << refused.body;
    EXPECT_EQ(created.status, 503);
    // The same service recovers by itself: the store is not opened again after the refused writes.
    EXPECT_EQ(svc.health().status, 200);
}

TEST(ServiceOnRedis, HealthIsUnavailableWhileRedisRefusesWrites) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis;
    Service svc(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address())}),
                AdCatalogue(), ServiceDesc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()});
    ASSERT_EQ(svc.health().status, 200);
    // Reads still work, writes are refused (as on a full disk: MISCONF).
    ASSERT_NE(redis.cli("config set min-replicas-to-write 1").find("OK"), std::string::npos);
    // No replica is connected, so Redis refuses writes while reads go on working. Health can
    // notice this just by trying a write, and a check that merely read or pinged would say 200.
    const Reply refused = svc.health();
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body["reason"].get<std::string>().find("NOREPLICAS"), std::string::npos) << refused.body;
    EXPECT_EQ(svc.createPlayer("Ann").status, 503);
    // Puts the setting back, and the next health call must see it without a restart of either
    // side.
    redis.cli("config set min-replicas-to-write 0");
    EXPECT_EQ(svc.health().status, 200);
}

TEST(ServiceOnRedis, AnswersUnavailableWhileRedisIsDownAndRecovers) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis(true);
    // Declared before the service, whose log callback holds a reference to it, so it outlives the
    // service.
    std::vector<std::string> lines;
    Service svc(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address())}),
                AdCatalogue(), ServiceDesc{.writesPerSecond = 0,
                            .log = [&](const std::string& l) { lines.push_back(l); },
                            .replays = testing_support::textReplayCheck()});
    const std::string token = svc.createPlayer("Ann").body["token"].get<std::string>();
    ASSERT_EQ(svc.submitScore(token, "main", 5, testing_support::wonReplay(5)).status, 200);
    redis.stop();
    // Three calls in a row meet the dead server. Each has to answer 503 rather than throw or hang,
    // and the log must not grow with each of them.
    EXPECT_EQ(svc.submitScore(token, "main", 6, testing_support::wonReplay(6)).status, 503);
    EXPECT_EQ(svc.health().status, 503);
    EXPECT_EQ(svc.createPlayer("Bob").status, 503);
    redis.start();
    // The first call after the restart already succeeds, so the client connects again as part of a
    // normal request. Best is 7 and total 1, since the refused 6 left nothing behind.
    EXPECT_EQ(testing_support::standing(svc.submitScore(token, "main", 7, testing_support::wonReplay(7)).body), (nlohmann::json{{"best", 7}, {"rank", 1}, {"total", 1}}));
    EXPECT_EQ(svc.health().status, 200);
    // One line for going down and one for coming back. The log records changes of state, however
    // many requests failed between them.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("store redis unreachable"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "service: store redis reachable again");
}

// As deployed (append-only file, synced every second), a Redis killed with
// SIGKILL comes back with every account and score it acknowledged.
TEST(ServiceOnRedis, KeepsAcknowledgedWritesThroughAKillOfRedis) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis;
    Service svc(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address())}),
                AdCatalogue(), ServiceDesc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()});
    std::vector<std::string> tokens;
    for (int i = 0; i < 48; ++i) {
        tokens.push_back(svc.createPlayer("k" + std::to_string(i)).body["token"].get<std::string>());
        // A status of 200 is the acknowledgement this test is about; each of these scores must
        // still be there after the kill.
        ASSERT_EQ(svc.submitScore(tokens.back(), "main", i, testing_support::wonReplay(i)).status, 200);
    }
    // SIGKILL leaves Redis no chance to save on its way out, so what survives is what it had
    // already handed to its file.
    redis.stop(SIGKILL);
    redis.start();
    // A fresh service: no session cache to hide a lost account.
    Service fresh(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address())}),
                  AdCatalogue(), ServiceDesc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()});
    int kept = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Reply around = fresh.around(tokens[i], "main", 1);
        // A page of one row around a player is that player's own row, so this checks the account
        // and its score together: the token must still be known and the score must be the i that
        // was posted.
        kept += around.status == 200 && around.body["entries"][0]["score"] == static_cast<int>(i);
    }
    EXPECT_EQ(kept, 48);
    EXPECT_EQ(fresh.top("main").body["total"], 48);
}

// Every thread shares one connection to a Redis server, on which requests
// are pipelined: each caller must still get its own replies, in its order,
// whatever the others send meanwhile (a short batch and a long one mixed).
TEST(RedisClientLink, ThreadsSharingTheConnectionEachGetTheirOwnReplies) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis;
    RedisClient client(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address())});
    constexpr int kThreads = 12, kRounds = 300;
    // One element for each thread, written by that thread alone, so no lock is needed. With
    // vector<bool> neighbouring elements could share a byte and the writes would race.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A key of its own makes the answer predictable: after n rounds the counter is n, and
            // a reply that belongs to another thread or another round shows as a wrong number.
            const std::string key = "t" + std::to_string(t);
            for (int round = 1; round <= kRounds; ++round) {
                std::vector<RedisClient::Command> batch{{"INCR", key}, {"GET", key}};
                // The two push_back calls are joined by a comma, so the if covers both. The length
                // 100000 + t differs from thread to thread, and a STRLEN reply that went to the
                // wrong caller can be told.
                if (round % 7 == 0)  // a reply larger than one read of the socket
                    batch.push_back({"SET", key + ":big", std::string(100000 + t, 'x')}),
                        batch.push_back({"STRLEN", key + ":big"});
                const auto replies = client.pipeline(key, batch);
                // The size is checked first, since the elements after it are read by index. INCR
                // answers with an integer and GET with text, so the two replies cannot pass for
                // each other if they are swapped.
                bool ok = replies.size() == batch.size() && replies[0].integer == round &&
                          replies[1].text == std::to_string(round);
                if (ok && batch.size() == 4) ok = replies[2].text == "OK" && replies[3].integer == 100000 + t;
                wrong[static_cast<std::size_t>(t)] += !ok;
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

// A Redis that stops answering (SIGSTOP) fails the requests in time with
// StoreUnavailable, and once it answers again the client does too, on a new
// connection.
TEST(RedisClientLink, ARedisThatStopsAnsweringFailsRequestsInTimeAndTheClientRecovers) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis;
    RedisClient client(RedisClientDesc{.seeds = parseRedisEndpoints(redis.address()), .timeoutMs = 200});
    // Makes the connection while Redis is still running, so the requests below fail on an open
    // link that has gone silent and not on connecting.
    ASSERT_EQ(client.run("k", {"SET", "k", "1"}).text, "OK");
    ::kill(redis.pid(), SIGSTOP);
    // Four requests wait at once. When the link fails, each waiting caller has to be told, not
    // just the one that noticed it.
    std::vector<std::thread> threads;
    std::atomic<int> unavailable{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            try {
                // A GET changes nothing, so it does no harm if Redis still carries these out once
                // it runs again.
                client.run("k", {"GET", "k"});
            } catch (const StoreUnavailable&) {
                ++unavailable;
            }
        });
    for (auto& th : threads) th.join();
    ::kill(redis.pid(), SIGCONT);
    EXPECT_EQ(unavailable.load(), 4);
    // The value set before the stop is 1, so INCR gives 2. That shows the data is intact and the
    // reply is that of this request, not a late one meant for a GET.
    EXPECT_EQ(client.run("k", {"INCR", "k"}).integer, 2);
}

// A server on loopback that speaks just enough of the protocol: for each
// whole command it receives it sends the next of its canned replies, one
// byte at a time, so that the client reads every reply in pieces cut at
// every possible place. A connection ends when its replies run out.
class TrickleServer {
public:
    explicit TrickleServer(std::vector<std::vector<std::string>> repliesPerConnection)
        : replies_(std::move(repliesPerConnection)) {
        // The port in the address is left at 0, which lets the system choose a free one;
        // getsockname then tells which it was. Tests can run side by side without agreeing on a
        // number.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and the port is known, because the thread uses the
        // listener at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~TrickleServer() {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown before this wakes a thread that waits in accept, which returns an error and
        // ends serve. The listener is closed after the join, so the thread cannot use a descriptor
        // that has been closed or given to something else.
        thread_.join();
        ::close(listener_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, because the server thread may still be adding commands.
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    // The length of the first whole command in `in` ("*N\r\n" then N "$L\r\nDATA\r\n"), 0 if none yet.
    static std::size_t wholeCommand(const std::string& in) {
        std::size_t at = 0;
        // Reads one "<mark>number\r\n" line at the current place and moves past it. It answers -1
        // and stays where it is when the mark is not there or the line end has not arrived yet.
        auto number = [&](char mark) -> long {
            if (at >= in.size() || in[at] != mark) return -1;
            const auto eol = in.find("\r\n", at);
            if (eol == std::string::npos) return -1;
            const long n = std::stol(in.substr(at + 1, eol - at - 1));
            at = eol + 2;
            return n;
        };
        const long count = number('*');
        // Each argument is measured by its stated length plus 2 for the line end, so line ends
        // inside the data do no harm. For "*1\r\n$4\r\nPING\r\n" the place goes from 4 to 8 to 14,
        // the length of the command.
        for (long i = 0; count >= 0 && i < count; ++i) {
            const long size = number('$');
            if (size < 0 || in.size() < at + static_cast<std::size_t>(size) + 2) return 0;
            at += static_cast<std::size_t>(size) + 2;
        }
        return count < 0 ? 0 : at;
    }
    void serve() {
        // Each list of replies is one connection, served one after the other, so a client that
        // connects again gets the next list.
        for (const auto& replies : replies_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            // This is how the thread ends when the destructor shuts the listener down before all
            // connections were used.
            if (fd < 0) return;
            // Turns off the gathering of small writes, which could otherwise join single bytes
            // into one packet and spoil the cutting of the replies.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string in;
            std::size_t next = 0;
            char buffer[4096];
            while (next < replies.size()) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                in.append(buffer, static_cast<std::size_t>(n));
                // A pipelining client may put several commands in one packet, or one command in
                // several, so whatever is whole is answered and the rest stays in the buffer for
                // the next read.
                while (const std::size_t length = wholeCommand(in)) {
                    {
                        // The lock covers just the recording. The slow sending below runs without
                        // it, so a test that calls commands() does not have to wait for a reply to
                        // trickle out.
                        std::lock_guard lock(mutex_);
                        commands_.push_back(in.substr(0, length));
                    }
                    in.erase(0, length);
                    for (char c : replies[next]) {
                        ::send(fd, &c, 1, MSG_NOSIGNAL);
                        // The pause gives the client time to read what is there before the next
                        // byte comes.
                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                    }
                    // Ends the inner loop when the replies have run out, before another command
                    // would index past them; the outer condition then ends the connection.
                    if (++next == replies.size()) break;
                }
            }
            ::close(fd);
        }
    }

    // The thread is declared last of these members, so all that it uses has been set up before it
    // could start.
    std::vector<std::vector<std::string>> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

// Replies read in pieces come out whole, of every type and nested; bytes
// that are no reply fail the connection, and the next request is made on
// a new one.
TEST(RedisClientLink, RepliesCutAnywhereReadWholeAndGarbageFailsTheConnection) {
    // The client opens by asking whether the server is a cluster, and this is the answer that says
    // no. The length 19 covers the 17 characters and the line end inside the data.
    const std::string notCluster = "$19\r\ncluster_enabled:0\r\n\r\n";
    // The first connection answers the array, then 7, then bytes whose '?' starts no known reply.
    // The nested parts cover a text with line ends in it, a null in both of its forms, an error
    // inside an array, and an empty text, which must stay different from null.
    TrickleServer server({{notCluster, "*5\r\n$7\r\nab\r\n\r\nc\r\n:-42\r\n*3\r\n$-1\r\n-ERR no\r\n$0\r\n\r\n*-1\r\n+OK\r\n",
                           ":7\r\n", "?what\r\n"},
                          {":8\r\n"}});
    RedisClient client(RedisClientDesc{.seeds = parseRedisEndpoints(server.address()), .timeoutMs = 5000});
    const auto replies = client.pipeline("k", {{"GET", "k"}, {"INCR", "n"}});
    ASSERT_EQ(replies.size(), 2u);
    const RedisValue& first = replies[0];
    ASSERT_EQ(first.type, RedisValue::Type::Array);
    ASSERT_EQ(first.elements.size(), 5u);
    EXPECT_EQ(first.elements[0].type, RedisValue::Type::String);
    EXPECT_EQ(first.elements[0].text, "ab\r\n\r\nc");  // the length counts, not the line ends
    EXPECT_EQ(first.elements[1].type, RedisValue::Type::Integer);
    EXPECT_EQ(first.elements[1].integer, -42);
    ASSERT_EQ(first.elements[2].elements.size(), 3u);
    EXPECT_EQ(first.elements[2].elements[0].type, RedisValue::Type::Nil);
    EXPECT_TRUE(first.elements[2].elements[1].isError());
    EXPECT_EQ(first.elements[2].elements[1].text, "ERR no");
    EXPECT_EQ(first.elements[2].elements[2].type, RedisValue::Type::String);
    EXPECT_EQ(first.elements[2].elements[2].text, "");
    EXPECT_EQ(first.elements[3].type, RedisValue::Type::Nil);
    EXPECT_EQ(first.elements[4].type, RedisValue::Type::Status);
    EXPECT_EQ(first.elements[4].text, "OK");
    EXPECT_EQ(replies[1].integer, 7);
    // The garbage fails its request; the retry on a fresh connection answers.
    EXPECT_EQ(client.run("n", {"INCR", "n"}).integer, 8);
    const auto commands = server.commands();
    // One question about the cluster, GET, INCR, the INCR that got the garbage, and its repeat.
    // The second connection holds a single reply, so the client must not ask about the cluster
    // again there.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[1], "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n");
    EXPECT_EQ(commands[3], commands[4]);  // the same INCR again
}

TEST(ServiceOnSqlite, KeepsEverythingAcrossReopening) {
    TempDir dir;
    const std::string file = (dir.path() / "keep.db").string();
    // Lives outside the block, so that it outlasts the first service; the block's end closes that
    // store before the file is opened again.
    std::string token;
    {
        Service svc(std::make_unique<SqliteStore>(file), AdCatalogue(), ServiceDesc{.replays = testing_support::textReplayCheck()});
        token = svc.createPlayer("Ann").body["token"].get<std::string>();
        svc.submitScore(token, "main", 12, testing_support::wonReplay(12));
        svc.setProgress(token, "a", 30);
    }
    Service svc(std::make_unique<SqliteStore>(file), AdCatalogue(), ServiceDesc{.replays = testing_support::textReplayCheck()});
    // The token was made by the earlier service, so it has to be found through the file and not
    // through anything kept in memory.
    EXPECT_EQ(svc.me(token).body["name"], "Ann");
    EXPECT_EQ(svc.around(token, "main").body["entries"][0]["score"], 12);
    EXPECT_EQ(svc.achievements(token).body["achievements"][0]["progress"], 30);
    // A folder that does not exist is not created; opening the store fails with the same exception
    // as other store trouble.
    EXPECT_THROW(SqliteStore((dir.path() / "no" / "such" / "folder.db").string()), StoreUnavailable);
}

// Writes from many threads share the writer's transactions: a write that
// fails (a token hash already taken) fails alone, and every other write of
// its group is kept and answered.
TEST(ServiceOnSqlite, AFailedWriteInAGroupLeavesTheOthers) {
    TempDir dir;
    SqliteStore store((dir.path() / "group.db").string());
    constexpr int kThreads = 16, kEach = 40;
    std::atomic<int> refused{0}, wrongStanding{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = "p" + std::to_string(t) + "_" + std::to_string(i);
                store.addPlayer({id, id, 0}, "h" + id, 0);
                try {
                    // The player id is new and just the hash is taken, so it is the rule of one
                    // player for each hash that refuses this write.
                    store.addPlayer({id + "x", id, 0}, "h" + id, 0);  // the same hash again
                } catch (const StoreUnavailable&) {
                    ++refused;
                }
                // Comes right after the refused write from the same thread, so it shows that the
                // failure leaves the store usable. Thread 2 at i = 5 posts 85, and no two writes
                // post the same score.
                const ScoreStanding s = store.submitScore("main", {id, id, 0}, t * kEach + i);
                if (s.best != t * kEach + i || s.rank < 1 || s.total < 1) ++wrongStanding;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(refused, kThreads * kEach);
    EXPECT_EQ(wrongStanding, 0);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            const std::string id = "p" + std::to_string(t) + "_" + std::to_string(i);
            const auto session = store.session("h" + id);
            ASSERT_TRUE(session) << id;
            // The hash must still lead to the first player and not to the one with "x" at the end,
            // so the refused write replaced nothing.
            EXPECT_EQ(session->player.id, id);
        }
    const BoardPage page = store.top("main", 1);
    EXPECT_EQ(page.total, kThreads * kEach);
    ASSERT_EQ(page.entries.size(), 1u);
    // The highest score is that of the last write of the last thread, 16 * 40 - 1 = 639.
    EXPECT_EQ(page.entries[0].score, kThreads * kEach - 1);
}

// Under writes that never pause the log still starts again from its
// beginning: it stays near its bound instead of growing with every write.
TEST(ServiceOnSqlite, TheLogStaysBoundedUnderSteadyWrites) {
    TempDir dir;
    const std::filesystem::path file = dir.path() / "steady.db";
    constexpr int kBound = 2048;  // pages of the log (8 MiB)
    SqliteStore store(file.string(), kBound);
    constexpr int kThreads = 32;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::int64_t i = 0; !stop; ++i) {
                const std::string id = "w" + std::to_string(t) + "_" + std::to_string(i);
                // The ids are unique, so each call adds a new row of about 3000 bytes instead of
                // meeting a replay that is already claimed.
                store.claimReplay({id, id, "main", i, std::string(3000, static_cast<char>('a' + t))});
                ++written;
            }
        });
    // Each replay takes most of a page: far more pages than the bound pass
    // through the log (about 90 000, which without the bound made a log of
    // 460 MB), with a reader at work all along.
    std::uintmax_t largest = 0;
    // This thread does the reading and the measuring. Taking the largest size seen matters,
    // because the log may have been short again by the time the writers stop.
    while (written < 30000) {
        store.top("main", 10);
        std::error_code ec;
        largest = std::max(largest, std::filesystem::file_size(file.string() + "-wal", ec));
    }
    // The writers run until told to stop, so the flag has to be set before the joins or they would
    // wait for ever.
    stop = true;
    for (auto& th : threads) th.join();
    // The allowance is 12 * 2048 pages of 4096 bytes, 96 MiB. That is loose enough for the log to
    // pass its bound for a while, and still far below the size it has without one.
    EXPECT_LT(largest, std::uintmax_t{12} * kBound * 4096) << "after " << written << " writes";
}

// Ranks are counted in memory, which is filled from the file at open: after
// a reopening every rank is as before, and a tie reached later still ranks
// after the ties reached before it (the board's write counter was kept).
TEST(ServiceOnSqlite, RanksAreTheSameAfterReopening) {
    TempDir dir;
    const std::string file = (dir.path() / "ranks.db").string();
    std::map<std::string, std::pair<std::int64_t, int>> model;  // score, order reached
    int reached = 0;
    // Works the rank out from the model alone: one more than the number of players with a higher
    // score or with the same score reached earlier.
    auto expectedRank = [&](const std::string& id) {
        const auto mine = model.at(id);
        std::int64_t ahead = 0;
        for (const auto& [player, entry] : model)
            ahead += entry.first > mine.first || (entry.first == mine.first && entry.second < mine.second);
        return ahead + 1;
    };
    // Brings the model up to date first, then posts, so the expected rank already includes this
    // score. A score that is not better changes neither the model's entry nor its order.
    auto submit = [&](SqliteStore& store, const std::string& id, std::int64_t score) {
        auto it = model.find(id);
        if (it == model.end() || score > it->second.first) model[id] = {score, reached++};
        const ScoreStanding standing = store.submitScore("r", {id, id, 0}, score);
        EXPECT_EQ(standing.rank, expectedRank(id)) << id;
        EXPECT_EQ(standing.total, static_cast<std::int64_t>(model.size()));
    };
    std::mt19937 random(5);
    {
        SqliteStore store(file);
        std::vector<ImportedScore> rows;
        for (int i = 0; i < 700; ++i) {
            // 700 players share ten scores, so most of a rank is decided by the order of arrival,
            // which is exactly what could get lost when the store is closed.
            rows.push_back({"i" + std::to_string(i), "i", i % 10});
            model[rows.back().player] = {i % 10, reached++};
        }
        store.importScores("r", rows);
        for (int i = 0; i < 40; ++i) submit(store, "w" + std::to_string(random() % 20), random() % 12);
    }
    SqliteStore store(file);
    // Asks for each player after the reopening and before any new write, so the ranks checked here
    // come from what was read back from the file.
    for (const auto& [id, entry] : model) {
        const auto page = store.around("r", id, 3);
        ASSERT_TRUE(page) << id;
        EXPECT_EQ(page->total, static_cast<std::int64_t>(model.size()));
        bool found = false;
        for (const BoardEntry& e : page->entries)
            if (e.player == id) found = e.rank == expectedRank(id);
        EXPECT_TRUE(found) << id;
    }
    // New players post scores that the board is already full of. If the counter had started again
    // from zero, these late ties would rank ahead of the old ones.
    for (int i = 0; i < 40; ++i) submit(store, "n" + std::to_string(random() % 20), random() % 12);
}

// A page around a player is read from one snapshot while the writer
// commits: the whole board's page has every rank once, in order, whatever
// the writes meanwhile.
TEST(ServiceOnSqlite, PagesAroundAPlayerAgreeWithTheirSnapshotUnderWrites) {
    TempDir dir;
    SqliteStore store((dir.path() / "pages.db").string());
    constexpr int kPlayers = 60, kWriters = 4, kWrites = 2000;
    for (int i = 0; i < kPlayers; ++i) store.submitScore("b", {"p" + std::to_string(i), "p", 0}, i * 10);
    // The writers do not touch this player, so it is on the board in every snapshot and the page
    // can always be found, while its rank moves as others overtake it.
    store.submitScore("b", {"me", "me", 0}, 305);
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
        writers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < kWrites; ++i) {
                const std::string id = "p" + std::to_string(random() % kPlayers);
                store.submitScore("b", {id, "p", 0}, static_cast<std::int64_t>(random() % 100000));
            }
            --running;
        });
    int pages = 0, bad = 0;
    // Reads for as long as a writer is running, and at least 50 times in case the writers are
    // quick.
    while (running > 0 || pages < 50) {
        // The limit of 1000 is far above the 61 players, so each page holds the whole board. The
        // store is asked directly, since the service allows no more than 100.
        const auto page = store.around("b", "me", 1000);
        ASSERT_TRUE(page);
        ++pages;
        // Rows and total must come from the same moment, as must the ranks. If the rank were taken
        // before a write and the rows after it, the page would start at the wrong number or miss a
        // row.
        bool ok = static_cast<std::int64_t>(page->entries.size()) == page->total;
        for (std::size_t i = 0; ok && i < page->entries.size(); ++i) {
            ok = page->entries[i].rank == static_cast<std::int64_t>(i) + 1;
            // Equal scores are allowed next to each other, because the random scores may tie.
            if (ok && i > 0) ok = page->entries[i - 1].score >= page->entries[i].score;
        }
        if (!ok) ++bad;
    }
    for (auto& th : writers) th.join();
    EXPECT_EQ(bad, 0) << "of " << pages << " pages";
}

// Runs the whole fixture once for each store and puts the store's name in the test's name, so a
// failure says where it happened.
INSTANTIATE_TEST_SUITE_P(Stores, ServiceOnStore, ::testing::Values(Kind::Sqlite, Kind::Redis),
                         [](const auto& p) { return p.param == Kind::Redis ? "Redis" : "Sqlite"; });

// Pictures are handed out only from the catalogue's own folder, whatever
// path a catalogue entry names.
TEST(AdImages, OnlyFilesOfTheCataloguesFolder) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directories(dir.path() / "assets" / "ads");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(dir.path() / "assets" / "ads" / "good.png", std::ios::binary) << png;
    std::ofstream(dir.path() / "assets" / "secret.png", std::ios::binary) << "secret";
    std::ofstream(dir.path() / "assets" / "ads" / "notes.txt") << "text";
    // The link lies inside the folder and has a proper name, but leads to a file outside it.
    // Looking at the path's text alone would not show that.
    fs::create_symlink(dir.path() / "assets" / "secret.png", dir.path() / "assets" / "ads" / "link.png");
    // Each entry tries another way to a file. "absolute" names the very picture that "good" may
    // show and is still refused, "outside" leaves the folder and climbs again, and "text" lies in
    // the folder but is no picture.
    const std::pair<const char*, std::string> entries[] = {
        {"good", "good.png"},    {"up", "../secret.png"},
        {"outside", "../ads/../secret.png"},   {"absolute", (dir.path() / "assets" / "ads" / "good.png").string()},
        {"link", "link.png"},    {"text", "notes.txt"},
        {"missing", "none.png"}, {"none", ""}};
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, image] : entries)
        list.push_back(
            {{"id", id}, {"format", "banner"}, {"title", "T"}, {"text", "X"}, {"image", image}, {"link", ""}});
    const fs::path file = dir.path() / "assets" / "ads" / "catalogue.json";
    std::ofstream(file) << nlohmann::json{{"ads", list}}.dump();
    auto catalogue = AdCatalogue::load(file.string());
    ASSERT_TRUE(catalogue) << catalogue.error();
    Service svc(std::make_unique<SqliteStore>((dir.path() / "s.db").string()), std::move(*catalogue));

    const Reply good = svc.adImage("good");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.contentType, "image/png");
    EXPECT_EQ(good.bytes, png);
    // All of these are ids that can be asked for, so the answer is 404 whether the entry's picture
    // is refused, absent or the entry is unknown. The reply does not tell which.
    for (const char* id : {"up", "outside", "absolute", "link", "text", "missing", "none", "unknown", ".."})
        EXPECT_EQ(svc.adImage(id).status, 404) << id;
    // An empty id or one with a slash or backslash is not an id at all and gives 400.
    for (const char* id : {"", "../secret", "a/b", "ads\\good"}) EXPECT_EQ(svc.adImage(id).status, 400) << id;
    // A catalogue read from text has no folder: no pictures at all.
    Service parsed(std::make_unique<SqliteStore>((dir.path() / "p.db").string()), testCatalogue());
    // The entry b1 does name a picture, i.png, so it is the absent folder that makes this 404.
    EXPECT_EQ(parsed.adImage("b1").status, 404);
}

// A catalogue of one's own, anywhere: its pictures are the files beside it,
// PNG or JPEG.
TEST(AdImages, ACustomCataloguesPicturesLieBesideIt) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path folder = dir.path() / "my" / "house-ads";
    fs::create_directories(folder);
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "jpeg bytes";
    // The ending is in capitals, and the picture must still be taken for a JPEG.
    std::ofstream(folder / "photo.JPG", std::ios::binary) << jpeg;
    // The same name one folder up with other contents: comparing the bytes below shows which of
    // the two was read.
    std::ofstream(dir.path() / "my" / "photo.JPG", std::ios::binary) << "the parent's, never handed out";
    const fs::path file = folder / "mine.json";
    std::ofstream(file) << R"({"ads": [{"id": "p", "format": "banner", "title": "T", "text": "X",
                                   "image": "photo.JPG", "link": ""}]})";
    auto catalogue = AdCatalogue::load(file.string());
    ASSERT_TRUE(catalogue) << catalogue.error();
    Service svc(std::make_unique<SqliteStore>((dir.path() / "s.db").string()), std::move(*catalogue));
    const Reply photo = svc.adImage("p");
    EXPECT_EQ(photo.status, 200);
    EXPECT_EQ(photo.contentType, "image/jpeg");
    EXPECT_EQ(photo.bytes, jpeg);
}

}  // namespace
}  // namespace service
