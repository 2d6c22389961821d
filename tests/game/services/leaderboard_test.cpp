// Leaderboards and achievements: the start-up routine, one sign-in per
// process across reloads, reports through the sign-in gate, the five
// state-machine actions and the service's two screens.
#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "loopback_service.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services/leaderboard/PostScore.h"
#include "services_fixture.h"

namespace {

using Quernfold::social::LeaderboardManager;

const char* kBoardScene = R"([
  { "name": "LeaderboardInit", "components": [ { "class": "LeaderboardInit", "leaderboardIds": "LEADERBOARDIDS" } ] },
  { "name": "PostScoreButton", "components": [ { "class": "Button" }, { "class": "PostScore" } ] },
  { "name": "OpenLeaderboardButton", "components": [ { "class": "Button" }, { "class": "OpenLeaderboard" } ] },
  { "name": "Events", "components": [ { "class": "EventSender" } ] },
  { "name": "BoardState", "components": [ { "class": "Text", "text": "" } ] },
  { "name": "ReportScore", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_Score" } ] } ] },
  { "name": "ReportDaily", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_Daily" } ] } ] },
  { "name": "ReportDailyBadId", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_Daily_Bad_Id" } ] } ] },
  { "name": "ReportProgress", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_Progress" } ] } ] },
  { "name": "ReportTenLevels", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_Ten_Levels" } ] } ] },
  { "name": "ReportTooMuch", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_Too_Much" } ] } ] },
  { "name": "ShowAchievements", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Show_Achievements" } ] } ] },
  { "name": "ShowLeaderboard", "components": [ { "class": "Button", "onClick": [ { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Show_Leaderboard" } ] } ] }
])";

// The scene's machine: each button's event runs one of the five actions with
// the machine's variables and moves on at once ("Sent").
const char* kBoardMachines = R"([ { "name": "Board",
  "variables": { "score": { "type": "int", "value": 77 }, "negative": { "type": "int", "value": -5 },
                 "daily": { "type": "text", "value": "weekly.negative" }, "progress": { "type": "float", "value": 50.5 },
                 "achievement": { "type": "text", "value": "first_win" } },
  "initial": "Idle",
  "states": {
    "Idle": { "transitions": [
      { "on": "Report_Score", "do": [ { "run": "QRB_ReportScore", "with": { "scoreToSend": "score" } } ], "to": "Sent" },
      { "on": "Report_Daily", "do": [ { "run": "QRB_ReportScore_Leaderboard", "with": { "scoreToSend": "negative", "leaderboardId": "daily" } } ], "to": "Sent" },
      { "on": "Report_Daily_Bad_Id", "do": [ { "set": "daily", "to": "../players" },
          { "run": "QRB_ReportScore_Leaderboard", "with": { "scoreToSend": "negative", "leaderboardId": "daily" } } ], "to": "Sent" },
      { "on": "Report_Progress", "do": [ { "run": "QRB_ReportProgress_Achievement", "with": { "progressToSend": "progress", "achievementId": "achievement" } } ], "to": "Sent" },
      { "on": "Report_Ten_Levels", "do": [ { "set": "achievement", "to": "level_10" }, { "set": "progress", "to": 100 },
          { "run": "QRB_ReportProgress_Achievement", "with": { "progressToSend": "progress", "achievementId": "achievement" } } ], "to": "Sent" },
      { "on": "Report_Too_Much", "do": [ { "set": "progress", "to": 150 },
          { "run": "QRB_ReportProgress_Achievement", "with": { "progressToSend": "progress", "achievementId": "achievement" } } ], "to": "Sent" },
      { "on": "Show_Achievements", "do": [ { "run": "QRB_ShowAchievementUI", "with": {} } ], "to": "Sent" },
      { "on": "Show_Leaderboard", "do": [ { "run": "QRB_ShowLeaderboardUI", "with": {} } ], "to": "Sent" } ] },
    "Sent": { "enter": [ { "text": "BoardState", "value": "sent" } ], "transitions": [ { "after": 0, "to": "Idle" } ] } } } ])";

class LeaderboardTest : public LeaderboardFixture {};

TEST_F(LeaderboardTest, StartUpStoresTheIdThenSignsInOncePerProcessAcrossReloads) {
    startServices(kBoardScene, kBoardMachines);
    frames(1);
    EXPECT_EQ(LeaderboardManager::LEADERBOARDID(), "");  // first launch: nothing stored yet
    frames(1);
    EXPECT_EQ(traced("log", "setting leaderboard id = com.quernfold.zigzag"), 1);
    EXPECT_EQ(LeaderboardManager::LEADERBOARDID(), "com.quernfold.zigzag");
    EXPECT_FALSE(services->games().active());
    frames(1);
    EXPECT_TRUE(services->games().active());
    EXPECT_TRUE(LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED);
    frames(1);
    EXPECT_FALSE(engine->scene().findObject("LeaderboardInit"));  // removed itself
    ASSERT_TRUE(runUntilLogged("log", "AuthAndroid success = True"));

    for (int reload = 0; reload < 2; ++reload) {
        engine->reloadScene();
        frames(4);
    }
    frames(20);
    EXPECT_EQ(traced("log", "setting leaderboard id = com.quernfold.zigzag"), 3);
    EXPECT_EQ(traced("log", "AuthAndroid success = True"), 1);
    EXPECT_EQ(traced("log", "GamesService: signing in"), 1);
}

// Signed out (offline, or before the first sign-in) a score is not lost: it
// is kept with its replay, a sign-in starts, and once signed in the score is
// posted, once.
TEST_F(LeaderboardTest, AReportWhileSignedOutIsKeptAndPostedOnceAfterTheSignIn) {
    startServices(kBoardScene, kBoardMachines);
    // Frame 0: the service is not active yet, so nobody is signed in.
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "AuthAndroid success = False"));
    // That score went to the board stored then: none on a first launch, and
    // the service refuses it once it answers. Once the id is stored, a score
    // reported before the sign-in completes waits for it.
    frames(2);
    ASSERT_FALSE(LeaderboardManager::IsInitialized());
    click("PostScoreButton");
    EXPECT_EQ(services->games().keptPosts(), 2u);
    ASSERT_TRUE(runUntilLogged("log", "AuthAndroid success = True"));  // the start-up routine's own sign-in
    ASSERT_TRUE(runUntilLogged("log", "GamesService: score 10 to 'com.quernfold.zigzag': ok"));
    frames(20);
    EXPECT_EQ(traced("log", "GamesService: score 10 to 'com.quernfold.zigzag': ok"), 1);
    // Nothing was reported to the caller that had no sign-in.
    EXPECT_EQ(traced("log", "Update Score Success") + traced("log", "Update Score Fail"), 0);
    EXPECT_EQ(services->games().keptPosts(), 0u);
    std::atomic<int> total = -1;
    services->connection()->send(service::call::top("com.quernfold.zigzag", 10),
                                 [&](online::ServiceReply r) { total = r.body.value("total", -2); });
    ASSERT_TRUE(runUntil([&] { return total.load() != -1; }));
    EXPECT_EQ(total.load(), 1);
}

TEST_F(LeaderboardTest, ReportsAndActionsWhenSignedIn) {
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    click("PostScoreButton");  // the default score, 10, to the stored board
    ASSERT_TRUE(runUntilLogged("log", "Update Score Success"));
    click("ReportScore");
    EXPECT_EQ(textOf("BoardState"), "sent");  // the action was done in the step it ran
    frames(1);
    click("ReportDaily");
    frames(1);
    click("ReportProgress");
    ASSERT_TRUE(runUntil([&] { return traced("log", "Update Score Success") == 3; }));
    ASSERT_TRUE(runUntilLogged("log", "Report Achievement Success"));

    // A progress beyond 100 is refused by the service: the failure line.
    frames(1);
    click("ReportTooMuch");
    ASSERT_TRUE(runUntilLogged("log", "Report Achievement Fail"));
    // An id the service refuses: the failure line, and the game goes on.
    frames(1);
    click("ReportDailyBadId");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Fail"));

    // The best of 10 and 77 is 77; the negative score went out as a negative number.
    frames(1);
    click("ShowLeaderboard");
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow0").find("77") != std::string::npos; }));
    EXPECT_EQ(textOf("GamesServiceLeaderboardTitle"), "Highest level");  // the board's title, not its id
    EXPECT_TRUE(textOf("GamesServiceLeaderboardRow2").starts_with("You: rank 1 of 1, best 77"));
    std::atomic<std::int64_t> negative = 0;
    services->connection()->send(service::call::top("weekly.negative", 1), [&](online::ServiceReply r) {
        negative = r.body.value("entries", nlohmann::json::array()).at(0).value("score", std::int64_t{0});
    });
    ASSERT_TRUE(runUntil([&] { return negative.load() != 0; }));
    EXPECT_EQ(negative.load(), -5);
}

TEST_F(LeaderboardTest, TheLeaderboardScreenShowsTheTopTenYourRankAndTheEntriesAround) {
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    // Twelve other players on the board, from 1000 down to 890.
    for (int i = 0; i < 12; ++i) {
        std::atomic<bool> done = false;
        services->connection()->send(service::call::createPlayer(), [&, i](online::ServiceReply r) {
            const std::string token = r.body.value("token", "");
            services->connection()->send(service::call::submitScore(token, "com.quernfold.zigzag", 1000 - 10 * i,
                                                                                   testing_support::wonReplay(1000 - 10 * i)),
                                         [&](online::ServiceReply) { done = true; });
        });
        ASSERT_TRUE(runUntil([&] { return done.load(); }));
    }
    first<PostScore>().score = 895;  // between the 11th and the 12th
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Success"));
    click("OpenLeaderboardButton");
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow11").starts_with("You:"); }));
    EXPECT_TRUE(textOf("GamesServiceLeaderboardRow0").starts_with("1. "));
    EXPECT_TRUE(textOf("GamesServiceLeaderboardRow0").ends_with("  1000"));
    EXPECT_TRUE(textOf("GamesServiceLeaderboardRow9").starts_with("10. "));
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow10"), "");
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow11"), "You: rank 12 of 13, best 895");
    // The entries around: the own one marked.
    bool marked = false;
    for (int row = 12; row < 17; ++row)
        marked = marked || textOf("GamesServiceLeaderboardRow" + std::to_string(row)).starts_with("> 12. ");
    EXPECT_TRUE(marked);
    // Closable, and it pauses nothing.
    EXPECT_DOUBLE_EQ(engine->timeScale(), 1.0);
    click("GamesServiceLeaderboardClose");
    frames(1);
    EXPECT_FALSE(engine->scene().findObject("GamesServiceLeaderboard"));
}

TEST_F(LeaderboardTest, TheAchievementsScreenNamesEveryGoalReachedOrLocked) {
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    click("ReportProgress");  // half of the first win
    frames(1);
    click("ReportTenLevels");
    ASSERT_TRUE(runUntil([&] { return traced("log", "Report Achievement Success") == 2; }));
    frames(1);
    click("ShowAchievements");
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceAchievementsRow0") != "Loading..."; }));
    // The game's goals in their order, each by name with what it asks; the
    // ones not reported yet are there too, locked.
    std::vector<std::string> rows;
    for (int row = 0; row < 12; ++row) rows.push_back(textOf("GamesServiceAchievementsRow" + std::to_string(row)));
    EXPECT_EQ(rows, (std::vector<std::string>{"First door: Locked, 50% there", "Win a level", "Five doors: Locked",
                                              "Win level 5", "Ten doors: Unlocked", "Win level 10",
                                              "Full purse: Locked", "Hold 1 000 coins at once", "New look: Locked",
                                              "Buy a character in the store", "", ""}));
}

// Scores go to the board the game has stored; the screen shows that board,
// untitled here, with the player's own entry as "You".
TEST_F(LeaderboardTest, TheLeaderboardScreenShowsTheBoardScoresArePostedTo) {
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    LeaderboardManager::SetLEADERBOARDID("weekly.board");
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Success"));
    click("OpenLeaderboardButton");
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow0") != "Loading..."; }));
    EXPECT_EQ(textOf("GamesServiceLeaderboardTitle"), "Leaderboard");
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), "> 1. You  10");
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow2"), "You: rank 1 of 1, best 10");
    // Another player without a name is told apart by their account's number.
    std::atomic<bool> done = false;
    services->connection()->send(service::call::createPlayer(), [&](online::ServiceReply r) {
        services->connection()->send(service::call::submitScore(r.body.value("token", ""), "weekly.board", 50,
                                                                testing_support::wonReplay(50)),
                                     [&](online::ServiceReply) { done = true; });
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    click("OpenLeaderboardButton");
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow1").starts_with("> 2. "); }));
    const std::string other = textOf("GamesServiceLeaderboardRow0");
    EXPECT_TRUE(other.starts_with("1. Runner ")) << other;
    EXPECT_TRUE(other.ends_with("  50")) << other;
}

// Without an answering service: sign-in fails, the leaderboard screen still
// opens (no sign-in check), the achievements screen starts a sign-in instead.
TEST_F(LeaderboardTest, ScreensWhileSignedOut) {
    servicesUrl = "http://127.0.0.1:1";  // nothing listens there
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(runUntilLogged("log", "AuthAndroid success = False"));
    click("OpenLeaderboardButton");
    EXPECT_TRUE(engine->scene().findObject("GamesServiceLeaderboard"));
    ASSERT_TRUE(runUntil([&] { return textOf("GamesServiceLeaderboardRow0") == "The leaderboard is out of reach"; }));
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow2"), "Sign in to see your rank");
    frames(1);
    click("ShowAchievements");
    EXPECT_FALSE(engine->scene().findObject("GamesServiceAchievements"));
    ASSERT_TRUE(runUntil([&] { return traced("log", "AuthAndroid success = False") == 2; }));
}

// Over HTTP to a server: the same account is used again by the next process,
// and the token never shows in the trace.
TEST_F(LeaderboardTest, OverHttpTheAccountOutlivesTheProcessAndItsTokenStaysHidden) {
    LoopbackService server(root / "server.sqlite");
    servicesUrl = server.url();
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Success"));
    EXPECT_EQ(server.requests("POST /v1/players"), 1);
    const std::string token = engine->settings().getString("__GamesServiceToken " + server.url(), "");
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(out.str().find(token), std::string::npos);
    EXPECT_EQ(traced("setting", "__GamesServiceToken " + server.url() + " (hidden)"), 1);

    // A second process on the same data folder signs in with the stored token.
    engine->settings().save();
    stop();
    LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
    out.str("");
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    EXPECT_EQ(server.requests("POST /v1/players"), 1);
    EXPECT_EQ(server.requests("GET /v1/players/me"), 1);
    services.reset();  // closes the client's connections before the server stops
}

// Offline, a score is kept with its replay through the end of the process;
// the next process, online again, posts it once, and the game went on.
TEST_F(LeaderboardTest, AScorePostedOfflineIsPostedOnceWhenTheServiceAnswersAgain) {
    const std::string put = "PUT /v1/leaderboards/com.quernfold.zigzag/scores/me";
    auto server = std::make_unique<LoopbackService>(root / "server.sqlite");
    const int port = server->port();
    servicesUrl = server->url();
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    server.reset();  // offline
    first<PostScore>().score = 42;
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Fail"));
    EXPECT_EQ(services->games().keptPosts(), 1u);
    engine->settings().save();
    stop();

    server = std::make_unique<LoopbackService>(root / "server.sqlite", false, 0, false, port);
    ASSERT_EQ(server->port(), port);
    LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
    out.str("");
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(runUntilLogged("log", "GamesService: score 42 to 'com.quernfold.zigzag': ok"));
    frames(30);
    EXPECT_EQ(server->requests(put), 1);
    EXPECT_EQ(services->games().keptPosts(), 0u);
    EXPECT_EQ(server->core().top("com.quernfold.zigzag", 10).body["entries"][0]["score"], 42);
    services.reset();
}

// A post the service refuses (a replay that does not reach the score) is
// logged and dropped, never kept, and the game goes on.
TEST_F(LeaderboardTest, ARefusedPostIsLoggedAndDropped) {
    LeaderboardManager::ReplayFor = [](const std::string&, std::int32_t) -> std::optional<std::string> {
        return testing_support::textReplay({false, 3, 1, 2, 100});
    };
    startServices(kBoardScene, kBoardMachines);
    ASSERT_TRUE(signedIn());
    click("PostScoreButton");
    ASSERT_TRUE(runUntilLogged("log", "Update Score Fail"));
    EXPECT_EQ(traced("log", "GamesService: score 10 to 'com.quernfold.zigzag': failed (status 422: the replayed run "
                            "did not win its level)"),
              1);
    EXPECT_EQ(services->games().keptPosts(), 0u);
    // Without a replay nothing goes out at all.
    LeaderboardManager::ReplayFor = nullptr;
    frames(1);
    click("PostScoreButton");
    EXPECT_EQ(traced("log", "GamesService: score 10 to 'com.quernfold.zigzag': no replay reaches it"), 1);
    EXPECT_EQ(traced("log", "Update Score Fail"), 2);
}

}  // namespace
