// The games service as a client of a service that says "not now": posts
// answered 503, 429 (with Retry-After) or not at all are tried again after a
// jittered, doubling, capped wait on the engine's clock, once each; posts
// refused for good are dropped; a lapsed or revoked token signs in again
// once. The service is the real core on a SQLite file with a clock of the
// test's, behind a script that may answer a call first; every call is noted
// with the engine time it went out at. Frames are headless (1/60 s), so
// every time here is the engine's, never the machine's.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <string>
#include <vector>

#include "api_routes.hpp"
#include "engine/core/random.h"
#include "online/games_service.h"
#include "online/service_connection.h"
#include "online/service_worker.h"
#include "server/support/text_replays.hpp"
#include "support/engine_rig.h"

namespace {

using online::ServiceReply;

constexpr double kFrame = 1.0 / 60.0;
constexpr double kAnswer = 0.1;  // when the games service sees an answer, headless

struct Call {
    std::string route;
    double at;  // engine time it was sent at
    std::int64_t score;
};

// The real service core behind a script. `script(request, n)` sees the n-th
// call (from 0) of the request's route and may answer it in the core's place.
class ScriptedService final : public online::ServiceConnection {
public:
    using Script = std::function<std::optional<ServiceReply>(const service::Request&, int)>;

    ScriptedService(engine::Engine& e, const std::filesystem::path& db, std::int64_t tokenLifetime)
        : engine_(e),
          core_(std::make_unique<service::SqliteStore>(db.string()), service::AdCatalogue{},
                service::ServiceDesc{.writesPerSecond = 0,
                                     .tokenLifetime = tokenLifetime,
                                     .replays = testing_support::textReplayCheck(),
                                     .clock = [this] { return clock.load(); }}) {}
    ~ScriptedService() override { worker_.reset(); }

    void send(service::Request request, online::ServiceDone done) override {
        const int n = seen_[request.route]++;
        const auto body = nlohmann::json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
        calls.push_back({request.route, engine_.time(), body.is_object() ? body.value("score", std::int64_t{-1}) : -1});
        std::optional<ServiceReply> scripted = script ? script(request, n) : std::nullopt;
        const bool lost = loseAnswer && loseAnswer(request, n);
        worker_->schedule(0, [this, request = std::move(request), scripted = std::move(scripted), lost,
                              done = std::move(done)]() mutable {
            if (scripted) return done(std::move(*scripted));
            service::Reply r = core_.handle(request);
            if (lost) return done(ServiceReply{0, nullptr, "Operation timed out"});
            done(ServiceReply{r.status, std::move(r.body), "", std::move(r.bytes)});
        });
    }
    std::string tokenKey() const override { return "__GamesServiceToken"; }
    std::string describe() const override { return "scripted"; }

    std::vector<Call> of(const std::string& route) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.route == route) out.push_back(c);
        return out;
    }
    std::vector<std::string> routes() const {
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.route);
        return out;
    }
    service::Service& core() { return core_; }

    Script script;
    // The core handles the n-th call of a route, but its answer is lost on the way back.
    std::function<bool(const service::Request&, int)> loseAnswer;
    std::vector<Call> calls;  // main thread
    std::atomic<std::int64_t> clock{1'767'225'600};

private:
    engine::Engine& engine_;
    service::Service core_;
    std::map<std::string, int> seen_;
    std::unique_ptr<online::ServiceWorker> worker_ = std::make_unique<online::ServiceWorker>();
};

ServiceReply answer(int status, const std::string& error, std::optional<double> retryAfter = std::nullopt) {
    ServiceReply r;
    r.status = status;
    if (status)
        r.body = nlohmann::json{{"error", error}};
    else
        r.error = error;
    r.retryAfterSeconds = retryAfter;
    return r;
}

class GamesServiceRetry : public ::testing::Test {
protected:
    void start(std::uint64_t seed = 7, std::int64_t tokenLifetime = 0) {
        rig = std::make_unique<test_support::EngineRig>("games-retry");
        rig->writeScene(R"({ "name": "retry", "objects": [] })");
        rig->start({.seed = seed});
        service = std::make_unique<ScriptedService>(rig->e(), rig->dir() / "service.sqlite", tokenLifetime);
        games = std::make_unique<online::GamesService>(rig->e(), service.get(), "main");
        games->setDebugLogging(true);
        games->activate();
        bool done = false;
        games->signIn([&](bool ok) {
            done = true;
            EXPECT_TRUE(ok);
        });
        while (!done) rig->frames(1);
    }
    void TearDown() override {
        games.reset();
        service.reset();
        rig.reset();
    }
    void runFor(double seconds) { rig->frames(static_cast<int>(std::ceil(seconds / kFrame))); }
    // Posts `score` to the board "main"; its outcome lands in `outcomes`.
    void report(std::int64_t score) {
        games->reportScore(score, "main", testing_support::wonReplay(score), [this, score](bool ok) {
            outcomes.push_back(std::to_string(score) + (ok ? " ok" : " failed"));
        });
    }
    std::vector<std::string> logged(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : rig->traced("log"))
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }
    std::int64_t boardTotal() { return service->core().top("main", 10).body.value("total", std::int64_t{-1}); }

    std::unique_ptr<test_support::EngineRig> rig;
    std::unique_ptr<ScriptedService> service;
    std::unique_ptr<online::GamesService> games;
    std::vector<std::string> outcomes;
};

// 503, 503, 503, then 200: each wait is drawn between half and all of 2, 4,
// 8 s, counted from the answer; the post goes through once and nothing more.
TEST_F(GamesServiceRetry, AnUnavailableServiceIsTriedAgainAfterDoublingJitteredWaitsThenOnce) {
    start();
    service->script = [](const service::Request& r, int n) -> std::optional<ServiceReply> {
        if (r.route == "submitScore" && n < 3)
            return answer(503, "the service's store is unavailable, try again later");
        return std::nullopt;
    };
    report(10);
    runFor(20 * 60);
    const auto tries = service->of("submitScore");
    ASSERT_EQ(tries.size(), 4u);
    const auto waits = logged("GamesService: kept posts go again in ");
    ASSERT_EQ(waits.size(), 3u);
    for (std::size_t i = 1; i < tries.size(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        const double ceiling = 2.0 * std::pow(2.0, static_cast<double>(i - 1));
        const double wait = tries[i].at - tries[i - 1].at - kAnswer;
        EXPECT_GE(wait, ceiling / 2 - 1e-6);
        EXPECT_LE(wait, ceiling + kFrame + 1e-6);
        // The log names the wait it took, to the frame.
        const double said = std::stod(waits[i - 1].substr(std::string("GamesService: kept posts go again in ").size()));
        EXPECT_NEAR(wait, said, kFrame + 0.006);
        EXPECT_TRUE(waits[i - 1].ends_with(" s (try " + std::to_string(i + 1) + ")")) << waits[i - 1];
    }
    EXPECT_EQ(logged("GamesService: score 10 to 'main': failed (status 503: the service's store is unavailable, "
                     "try again later)")
                  .size(),
              3u);
    EXPECT_EQ(logged("GamesService: score 10 to 'main': ok").size(), 1u);
    EXPECT_EQ(logged("GamesService: trying the kept posts again").size(), 3u);
    EXPECT_EQ(outcomes, std::vector<std::string>{"10 failed"}) << "the caller hears of its own try only";
    EXPECT_EQ(games->keptPosts(), 0u);
    EXPECT_EQ(boardTotal(), 1);
}

// The service took the post but its answer was lost (a time-out): the try
// again gets the first answer again, and the score counts once.
TEST_F(GamesServiceRetry, APostWhoseAnswerWasLostIsTriedOnceMoreAndCountsOnce) {
    start();
    service->loseAnswer = [](const service::Request& r, int n) { return r.route == "submitScore" && n == 0; };
    report(15);
    runFor(600);
    const auto tries = service->of("submitScore");
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries[1].score, 15);
    EXPECT_EQ(logged("GamesService: score 15 to 'main': failed (Operation timed out)").size(), 1u);
    EXPECT_EQ(logged("GamesService: score 15 to 'main': ok").size(), 1u);
    EXPECT_EQ(boardTotal(), 1);
    EXPECT_EQ(games->keptPosts(), 0u);
}

// Every answer that says "not now" keeps the post for one more try; every
// answer that says "no" drops it after the one.
TEST_F(GamesServiceRetry, WhichAnswersAreTriedAgainAndWhichAreDropped) {
    struct Case {
        int status;
        bool triedAgain;
    };
    const Case cases[] = {{0, true},    {408, true},  {429, true},  {500, true},  {502, true},  {503, true},
                          {400, false}, {403, false}, {404, false}, {409, false}, {413, false}, {422, false}};
    start();
    // Each case posts its own score; the first try of each is answered by the case.
    std::map<std::int64_t, int> statusOf;
    std::int64_t score = 100;
    for (const Case& c : cases) statusOf[score++] = c.status;
    service->script = [&](const service::Request& r, int) -> std::optional<ServiceReply> {
        if (r.route != "submitScore") return std::nullopt;
        const auto body = nlohmann::json::parse(r.body);
        const std::int64_t s = body.value("score", std::int64_t{0});
        auto it = statusOf.find(s);
        if (it == statusOf.end()) return std::nullopt;
        const int status = it->second;
        statusOf.erase(it);  // the next try of it reaches the core
        return answer(status, status ? "scripted" : "Connection refused");
    };
    score = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        const std::size_t before = service->of("submitScore").size();
        report(score);
        runFor(10 * 60);
        const auto tries = service->of("submitScore");
        EXPECT_EQ(tries.size() - before, c.triedAgain ? 2u : 1u);
        EXPECT_EQ(games->keptPosts(), 0u);
        EXPECT_EQ(logged("GamesService: score " + std::to_string(score) + " to 'main': refused, not kept").size(),
                  c.triedAgain ? 0u : 1u);
        ++score;
    }
}

// A 429 with Retry-After: the next try waits as long as asked (not less),
// and posts made meanwhile wait for it, then follow it at once.
TEST_F(GamesServiceRetry, RetryAfterIsHonouredAndPostsMadeMeanwhileWaitForIt) {
    start();
    service->script = [](const service::Request& r, int n) -> std::optional<ServiceReply> {
        if (r.route == "submitScore" && n == 0) return answer(429, "too many writes, slow down", 30);
        return std::nullopt;
    };
    report(20);
    runFor(5);
    report(21);
    runFor(1);
    EXPECT_EQ(service->of("submitScore").size(), 1u) << "held while the service asked for a pause";
    EXPECT_EQ(games->keptPosts(), 2u);
    runFor(60);
    const auto tries = service->of("submitScore");
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_EQ(tries[1].score, 20) << "the oldest kept post goes first, alone";
    EXPECT_GE(tries[1].at - tries[0].at, kAnswer + 30 - 1e-6);
    EXPECT_LE(tries[1].at - tries[0].at, kAnswer + 30 + kFrame + 1e-6);
    EXPECT_EQ(tries[2].score, 21);
    EXPECT_NEAR(tries[2].at - tries[1].at, kAnswer, kFrame + 1e-6) << "the rest once the first went through";
    EXPECT_EQ(logged("GamesService: kept posts go again in 30.00 s (try 2, the service asked for 30.00 s)").size(), 1u);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"20 failed", "21 failed"}));
    EXPECT_EQ(games->keptPosts(), 0u);
    EXPECT_EQ(boardTotal(), 1);  // one player, best 21
    EXPECT_EQ(service->core().top("main", 10).body["entries"][0]["score"], 21);
}

// The waits double up to their cap and stay there; the service's
// Retry-After is read up to an hour.
TEST_F(GamesServiceRetry, WaitsStopGrowingAtTheirCap) {
    start();
    service->script = [](const service::Request& r, int n) -> std::optional<ServiceReply> {
        if (r.route != "submitScore") return std::nullopt;
        if (n < 12) return answer(503, "down");
        if (n == 12) return answer(429, "slow down", 1e18);
        return std::nullopt;
    };
    report(30);
    runFor(3 * 3600);
    const auto tries = service->of("submitScore");
    ASSERT_EQ(tries.size(), 14u);
    for (std::size_t i = 1; i < 13; ++i) {
        const double wait = tries[i].at - tries[i - 1].at - kAnswer;
        EXPECT_LE(wait, online::GamesService::kRetryMaxSeconds + kFrame + 1e-6) << "try " << i + 1;
        if (i >= 9) {
            EXPECT_GE(wait, online::GamesService::kRetryMaxSeconds / 2 - 1e-6) << "try " << i + 1;
        }
    }
    EXPECT_NEAR(tries[13].at - tries[12].at - kAnswer, online::GamesService::kMaxRetryAfterSeconds, kFrame + 1e-6);
    EXPECT_EQ(games->keptPosts(), 0u);
}

// The backoff draws from a generator of its own, seeded from the run's seed:
// the same seed gives the same tries, and the run's generator (its tiles)
// is never drawn from.
TEST_F(GamesServiceRetry, TheSameSeedGivesTheSameTriesAndTheRunsGeneratorIsUntouched) {
    auto triesWith = [this](std::uint64_t seed) {
        start(seed);
        service->script = [](const service::Request& r, int n) -> std::optional<ServiceReply> {
            if (r.route == "submitScore" && n < 4) return answer(0, "Connection refused");
            return std::nullopt;
        };
        report(40);
        runFor(120);
        engine::Random fresh(seed);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rig->e().random().next(), fresh.next()) << "draw " << i;
        std::vector<double> at;
        for (const Call& c : service->of("submitScore")) at.push_back(c.at);
        TearDown();
        return at;
    };
    const auto first = triesWith(7), again = triesWith(7), other = triesWith(8);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first, again);
    ASSERT_EQ(other.size(), 5u);
    EXPECT_NE(first, other);
}

// An achievement's progress that met "not now" is kept like a score, also
// through the end of the process, and goes out once at the next sign-in.
TEST_F(GamesServiceRetry, AnAchievementsProgressIsKeptLikeAScoreAcrossARestart) {
    start();
    service->script = [](const service::Request& r, int n) -> std::optional<ServiceReply> {
        if (r.route == "setProgress" && n == 0) return answer(503, "down");
        return std::nullopt;
    };
    std::vector<bool> results;
    games->reportProgress("first", 50.5, [&](bool ok) { results.push_back(ok); });
    runFor(0.5);
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(logged("GamesService: progress 50.5 of 'first': failed (status 503: down)").size(), 1u);
    EXPECT_EQ(games->keptPosts(), 1u);
    const std::string kept = rig->e().settings().getString("__GamesServiceKeptScores", "");
    EXPECT_NE(kept.find("\"progress\":50.5"), std::string::npos) << kept;

    // The process ends before the retry; the next one signs in and sends it.
    games = std::make_unique<online::GamesService>(rig->e(), service.get(), "main");
    games->setDebugLogging(true);
    games->activate();
    games->signIn(nullptr);
    runFor(600);
    EXPECT_EQ(service->of("setProgress").size(), 2u);
    EXPECT_EQ(logged("GamesService: progress 50.5 of 'first': ok").size(), 1u);
    EXPECT_EQ(games->keptPosts(), 0u);
    const std::string token = rig->e().settings().getString("__GamesServiceToken", "");
    const auto reached = service->core().achievements(token).body;
    EXPECT_NE(reached.dump().find("\"progress\":50"), std::string::npos) << reached.dump();
}

// A token that lapsed, and later one that was revoked: the post is kept, the
// player signs in again (a new player, as the service no longer knows the
// token), and the kept post goes out once.
TEST_F(GamesServiceRetry, ALapsedOrRevokedTokenSignsInAgainThenSendsWhatWasKept) {
    start(7, 90 * 86400);
    service->clock += 91 * 86400;
    report(50);
    runFor(5);
    EXPECT_EQ(service->routes(),
              (std::vector<std::string>{"createPlayer", "submitScore", "me", "createPlayer", "submitScore"}));
    EXPECT_EQ(logged("GamesService: score 50 to 'main': failed (status 401: token expired)").size(), 1u);
    EXPECT_EQ(logged("GamesService: the service refused the token: signing in again for the kept posts").size(), 1u);
    EXPECT_EQ(logged("GamesService: signed in as a new player").size(), 2u);
    EXPECT_EQ(logged("GamesService: score 50 to 'main': ok").size(), 1u);
    EXPECT_TRUE(games->isSignedIn());
    EXPECT_EQ(games->keptPosts(), 0u);

    // Revoked (on another device, or by the service): the same way back.
    const std::string token = rig->e().settings().getString("__GamesServiceToken", "");
    ASSERT_EQ(service->core().revokeToken(token).status, 204);
    service->calls.clear();
    report(51);
    runFor(5);
    EXPECT_EQ(service->routes(), (std::vector<std::string>{"submitScore", "me", "createPlayer", "submitScore"}));
    EXPECT_EQ(logged("GamesService: score 51 to 'main': failed (status 401: unknown token)").size(), 1u);
    EXPECT_EQ(logged("GamesService: score 51 to 'main': ok").size(), 1u);
    EXPECT_EQ(boardTotal(), 2);  // two new players, one score each
}

// A service that refuses every token it hands out: one sign-in of its own
// after the first 401, no second one; the post waits for the game's next
// sign-in. And a sign-in that fails after a 401 starts no other.
TEST_F(GamesServiceRetry, NoLoopWhenTheSignInAfterA401FailsToo) {
    start();
    service->script = [](const service::Request& r, int) -> std::optional<ServiceReply> {
        if (r.route == "submitScore") return answer(401, "token expired");
        return std::nullopt;
    };
    report(60);
    runFor(600);
    EXPECT_EQ(service->routes(), (std::vector<std::string>{"createPlayer", "submitScore", "me", "submitScore"}))
        << "the token is known to 'me': no new player; the post fails once more and waits";
    EXPECT_EQ(logged("GamesService: the service refused the token: signing in again for the kept posts").size(), 1u);
    EXPECT_EQ(games->keptPosts(), 1u);

    // The game's own sign-in later: one more try, again no loop.
    service->calls.clear();
    service->script = [](const service::Request& r, int) -> std::optional<ServiceReply> {
        if (r.route == "submitScore") return answer(401, "token expired");
        if (r.route == "me" || r.route == "createPlayer") return answer(503, "down");
        return std::nullopt;
    };
    games->signIn(nullptr);
    runFor(600);
    EXPECT_EQ(service->routes(), (std::vector<std::string>{"me"})) << "a failed sign-in sends nothing";
    EXPECT_FALSE(games->isSignedIn());
    EXPECT_EQ(games->keptPosts(), 1u);
}

// Over HTTP: the server's Retry-After field reaches the backoff.
TEST_F(GamesServiceRetry, OverHttpTheRetryAfterFieldIsRead) {
    rig = std::make_unique<test_support::EngineRig>("games-retry-http");
    rig->writeScene(R"({ "name": "retry", "objects": [] })");
    rig->start({.seed = 7});
    service::Service core(std::make_unique<service::SqliteStore>((rig->dir() / "server.sqlite").string()),
                          service::AdCatalogue{},
                          service::ServiceDesc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()});
    httplib::Server http;
    std::atomic<int> puts = 0;
    http.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "PUT" || puts++ > 0) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 429;
        res.set_header("Retry-After", "7");
        res.set_content(R"({"error": "too many writes, slow down"})", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    server::mountApi(http, core, {});
    const int port = http.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
    {
        auto connection = online::connectHttpService(rig->e().platform(), "http://127.0.0.1:" + std::to_string(port));
        games = std::make_unique<online::GamesService>(rig->e(), connection.get(), "main");
        games->setDebugLogging(true);
        games->activate();
        games->signIn(nullptr);
        while (!games->isSignedIn()) rig->frames(1);
        report(70);
        runFor(10);
        EXPECT_EQ(puts.load(), 2);
        EXPECT_EQ(logged("GamesService: kept posts go again in 7.00 s (try 2, the service asked for 7.00 s)").size(),
                  1u);
        EXPECT_EQ(logged("GamesService: score 70 to 'main': ok").size(), 1u);
        games.reset();
    }
    http.stop();
    thread.join();
}

TEST(RetryAfter, ReadsSecondsAndHttpDates) {
    struct Case {
        const char* value;
        const char* date;
        std::optional<double> seconds;
    };
    const std::int64_t now = 1'445'412'480;  // Wed, 21 Oct 2015 07:28:00 GMT
    const Case cases[] = {
        {"120", "", 120},
        {"0", "", 0},
        {"99999999999999999999999", "", 1e18},
        {"-1", "", std::nullopt},
        {"1.5", "", std::nullopt},
        {"soon", "", std::nullopt},
        {"", "", std::nullopt},
        {"Wed, 21 Oct 2015 07:29:00 GMT", "Wed, 21 Oct 2015 07:28:30 GMT", 30},
        {"Wed, 21 Oct 2015 07:29:00 GMT", "", 60},           // no Date: from the clock
        {"Wed, 21 Oct 2015 07:29:00 GMT", "yesterday", 60},  // an unreadable Date: the clock
        {"Wed, 21 Oct 2015 07:00:00 GMT", "", 0},            // in the past: at once
        {"Wed, 21 Oct 2015 07:29:00 UTC", "", std::nullopt},
        {"Wed, 21 Foo 2015 07:29:00 GMT", "", std::nullopt},
        {"Wed, 21 Oct 2015 25:29:00 GMT", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(online::readRetryAfter(c.value, c.date, now), c.seconds) << c.value << " / " << c.date;
    EXPECT_EQ(online::readHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    EXPECT_EQ(online::readHttpDate("Tue, 19 Jan 2038 03:14:08 GMT"), std::int64_t{2147483648});
    EXPECT_EQ(online::readHttpDate("Fri, 29 Feb 2104 12:00:00 GMT"), std::int64_t{4233729600});
}

}  // namespace
