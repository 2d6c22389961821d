// A service that answers what it likes: every answer of the wrong type, too
// deep or too large is a failure in the log and on the screen, never the end
// of the game; what the game keeps of an answer (the token) is checked before
// it is kept, and nothing from outside reaches a header unchecked.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "engine/ui/widgets.h"
#include "services/BackendInit.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services_fixture.h"

namespace {

using Quernfold::social::LeaderboardManager;

// A service on a loopback port that answers each route with what the test
// set up (route name -> status and body); what it was sent is kept.
class FakeService {
public:
    struct Answer {
        int status;
        std::string body;
    };
    explicit FakeService(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
        answers_.emplace("createPlayer", Answer{201, R"({"token": "0123456789abcdef", "player": "p1"})"});
        answers_.emplace("me", Answer{200, R"({"player": "p1"})"});
        answers_.emplace("health", Answer{200, R"({"status": "ok"})"});
        answers_.emplace("top", Answer{200, R"({"entries": [], "total": 0})"});
        answers_.emplace("around", Answer{200, R"({"entries": [], "total": 0})"});
        answers_.emplace("achievements", Answer{200, R"({"achievements": []})"});
        answers_.emplace("submitScore", Answer{200, R"({"best": 1})"});
        auto route = [this](const char* name) {
            return [this, name](const httplib::Request& req, httplib::Response& res) {
                {
                    std::lock_guard lock(mutex_);
                    calls_.push_back(std::string(name) + " " + req.get_header_value("Authorization"));
                    for (const auto& [key, value] : req.headers) headerNames_.push_back(key);
                }
                const Answer& a = answers_.at(name);
                res.status = a.status;
                res.set_content(a.body, "application/json");
            };
        };
        http_.Post("/v1/players", route("createPlayer"));
        http_.Get("/v1/players/me", route("me"));
        http_.Get("/v1/health", route("health"));
        http_.Get("/v1/leaderboards/[^/]+/top", route("top"));
        http_.Get("/v1/leaderboards/[^/]+/around/me", route("around"));
        http_.Get("/v1/achievements/me", route("achievements"));
        http_.Put("/v1/leaderboards/[^/]+/scores/me", route("submitScore"));
        http_.Get("/v1/ads/[^/]+", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        http_.set_keep_alive_timeout(1);
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::yield();
    }
    ~FakeService() {
        http_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> headerNames() const {
        std::lock_guard lock(mutex_);
        return headerNames_;
    }

private:
    std::map<std::string, Answer> answers_;
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_, headerNames_;
};

const char* kScene = R"([
  { "name": "Backend", "components": [ { "class": "BackendInit" } ] },
  { "name": "LeaderboardInit", "components": [ { "class": "LeaderboardInit", "leaderboardIds": "LEADERBOARDIDS" } ] },
  { "name": "OpenLeaderboardButton", "components": [ { "class": "Button" }, { "class": "OpenLeaderboard" } ] },
  { "name": "PostScoreButton", "components": [ { "class": "Button" }, { "class": "PostScore" } ] }
])";

std::string nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

class HostileAnswersTest : public LeaderboardFixture {
protected:
    void next() {
        stop();
        LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
        out.str("");
    }
};

TEST_F(HostileAnswersTest, AHealthAnswerOfAnotherTypeIsUnhealthy) {
    for (const char* body : {R"({"status": 1})", R"(["ok"])", R"({"status": null})", R"("ok")", "ok", R"({"status": {"ok": 1}})"}) {
        SCOPED_TRACE(body);
        FakeService fake({{"health", {200, body}}});
        servicesUrl = fake.url();
        startServices(kScene);
        ASSERT_TRUE(runUntil([&] { return !lines("error").empty(); }));
        EXPECT_EQ(lines("error"), std::vector<std::string>{"Could not resolve all backend dependencies: UnavailableOther"});
        EXPECT_FALSE(first<BackendInit>().hasApp());
        next();
    }
}

TEST_F(HostileAnswersTest, AchievementsOfAnyShapeShowWhatCanBeReadAndTheGameGoesOn) {
    struct Case {
        std::string body;
        std::string row0;
    };
    const std::vector<Case> cases = {
        {R"({"achievements": [{"id": "first_win", "progress": 100, "unlocked": "yes"}]})", "First door: Locked, 99% there"},
        {R"({"achievements": [{"id": "first_win", "progress": "all", "unlocked": 1}]})", "First door: Locked"},
        {R"({"achievements": [{"id": "first_win", "progress": 100, "unlocked": true}]})", "First door: Unlocked"},
        {R"({"achievements": 5})", "First door: Locked"},
        {R"({"achievements": [3, null, "x"]})", "First door: Locked"},
        {R"({"achievements": [)" + nested(100000) + "]}", "Achievements are out of reach"},
        {"not json at all", "Achievements are out of reach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        FakeService fake({{"achievements", {200, c.body}}});
        servicesUrl = fake.url();
        startServices(kScene);
        ASSERT_TRUE(signedIn());
        LeaderboardManager::ShowAchievementsUI();
        ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceAchievementsRow0") != "Loading..." &&
                                          textOf("GamesServiceAchievementsRow0") != "<missing>"; }));
        EXPECT_EQ(textOf("GamesServiceAchievementsRow0"), c.row0);
        frames(2);
        EXPECT_TRUE(lines("error").empty()) << lines("error").front();
        next();
    }
}

TEST_F(HostileAnswersTest, ABoardOfAnyShapeOrDepthShowsWhatCanBeReadAndTheGameGoesOn) {
    struct Case {
        std::string top, around, row0, rankRow;
    };
    const std::string fine = R"({"entries": [{"rank": 1, "player": "p2", "name": "Ann", "score": 40}], "total": 1})";
    const std::vector<Case> cases = {
        // A hundred thousand arrays deep: refused unread, as out of reach.
        {R"({"entries": [{"rank": 1, "player": )" + nested(100000) + R"(, "score": 3}]})", fine,
         "The leaderboard is out of reach", "You have no score here yet"},
        {fine, R"({"entries": [{"rank": 1, "player": "p1", "score": )" + nested(100000) + "}]}", "1. Ann  40",
         "You have no score here yet"},
        {R"({"entries": "Ann"})", fine, "No scores yet", "You have no score here yet"},
        {R"({"entries": [1, null, "x", []]})", fine, "No scores yet", "You have no score here yet"},
        {R"([1, 2])", R"({"entries": 7})", "The leaderboard is out of reach", "You have no score here yet"},
        {fine, R"({"entries": [{"rank": "first", "player": "p1", "score": [1]}], "total": {}})", "1. Ann  40",
         "You: rank "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top.substr(0, 60) + " / " + c.around.substr(0, 60));
        FakeService fake({{"top", {200, c.top}}, {"around", {200, c.around}}});
        servicesUrl = fake.url();
        startServices(kScene);
        ASSERT_TRUE(signedIn());
        click("OpenLeaderboardButton");
        ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow0") != "Loading..."; }));
        EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), c.row0);
        // One line of the board, the gap, then the player's rank.
        EXPECT_TRUE(textOf("GamesServiceLeaderboardRow2").starts_with(c.rankRow)) << textOf("GamesServiceLeaderboardRow2");
        EXPECT_TRUE(lines("error").empty()) << lines("error").front();
        next();
    }
}

// A row offers "Watch" only for a replay id of the service's form: any
// other "replay" of an entry (another type, length or alphabet, a path) is
// no replay, and the row is shown as before.
TEST_F(HostileAnswersTest, OnlyAReplayIdOfTheServicesFormOffersWatch) {
    const std::string good(32, 'e');
    const std::vector<std::pair<std::string, bool>> cases = {
        {'"' + good + '"', true},
        {'"' + std::string(32, 'E') + '"', false},
        {'"' + good + "0\"", false},
        {'"' + good.substr(1) + '"', false},
        {R"("../../../v1/players/me")", false},
        {R"("0123456789abcdef0123456789abcde/")", false},
        {"12345678901234567890123456789012", false},
        {R"(["eeee"])", false},
        {"null", false},
    };
    for (const auto& [replay, offered] : cases) {
        SCOPED_TRACE(replay);
        const std::string top = R"({"entries": [{"rank": 1, "player": "p2", "name": "Ann", "score": 40, "replay": )" +
                                replay + "}], \"total\": 1}";
        FakeService fake({{"top", {200, top}}});
        servicesUrl = fake.url();
        startServices(kScene);
        services->games().setReplayPlayer([](const std::string&) { return std::string(); });
        ASSERT_TRUE(signedIn());
        click("OpenLeaderboardButton");
        ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow0") != "Loading..."; }));
        EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), "1. Ann  40");
        engine::GameObject* watch = engine->scene().findObject("GamesServiceLeaderboardWatch0");
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(watch->activeInHierarchy(), offered);
        EXPECT_TRUE(lines("error").empty()) << lines("error").front();
        next();
    }
}

// A token is kept only when it can be sent back as it came: one that would
// fill the settings, or break its header, fails the sign-in and is never
// stored, and the next start still has the player's progress.
TEST_F(HostileAnswersTest, ATokenThatCouldNotBeSentBackIsNeverKept) {
    const std::vector<std::string> tokens = {
        std::string(2u << 20, 'a'),                  // 2 MiB
        "abcdefgh\r\nX-Admin: 1",                    // a second header in disguise
        "abc",                                       // too short to be one
        "abcdefgh ijklmnop",                         // a blank
        "abcdefgh\xc3\xa9",                          // beyond ASCII
    };
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token.substr(0, 24));
        nlohmann::json answer = {{"token", token}, {"player", "p1"}};
        FakeService fake({{"createPlayer", {201, answer.dump()}}});
        servicesUrl = fake.url();
        startServices(kScene);
        engine->settings().setInt("levelHighest", 9);
        ASSERT_TRUE(runUntilLogged("log", "AuthAndroid success = False"));
        EXPECT_EQ(traced("log", "GamesService: sign-in failed: the service handed out an unusable token"), 1);
        EXPECT_FALSE(engine->settings().hasKey("__GamesServiceToken " + fake.url()));
        engine->settings().save();
        next();
        // The next start reads the settings whole.
        startServices("[]");
        EXPECT_EQ(engine->settings().getInt("levelHighest", 1), 9);
        EXPECT_TRUE(lines("error").empty()) << lines("error").front();
        next();
        std::filesystem::remove_all(root / "data");
    }
}

// A token an older game kept with a line break in it is never sent: the game
// makes a new account instead, and the service sees no extra header.
TEST_F(HostileAnswersTest, AStoredTokenWithALineBreakIsNeverSent) {
    FakeService fake({});
    servicesUrl = fake.url();
    writeFile("data/settings.json",
              nlohmann::json{{"__GamesServiceToken " + fake.url(), "abcdefgh\r\nX-Injected: 1"}}.dump());
    dataDir = root / "data";
    startServices(kScene);
    ASSERT_TRUE(signedIn());
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Success"));
    const std::vector<std::string> calls = fake.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "createPlayer "), 1);
    for (const std::string& call : calls) EXPECT_FALSE(call.starts_with("me ")) << call;  // never with the broken token
    EXPECT_EQ(calls.back(), "submitScore Bearer 0123456789abcdef");
    for (const std::string& name : fake.headerNames()) EXPECT_NE(name, "X-Injected");
    services.reset();
}

// "Top" tapped while the sign-in is still on its way: the board and the
// player's rank come once it has finished.
TEST_F(HostileAnswersTest, TheBoardOpenedDuringTheSignInFillsOnceItHasFinished) {
    startServices(kScene);  // the service core in process
    ASSERT_TRUE(runUntil([&] { return services->games().active(); }));
    ASSERT_FALSE(LeaderboardManager::IsInitialized());  // the sign-in is under way
    click("OpenLeaderboardButton");
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), "Loading...");
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow0") != "Loading..."; }));
    EXPECT_TRUE(LeaderboardManager::IsInitialized());
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), "No scores yet");
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow2"), "You have no score here yet");
}

}  // namespace
