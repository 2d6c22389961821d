// Runs watched from the leaderboard, headless on the game's own scene with
// the service in this process: "Watch" on a row fetches the row's replay and
// plays it in the game in place of the player's level, which the menu offers
// again afterwards; Back and Escape end the watching, the speed button
// doubles it, and a replay the service does not have is told, not played.
// The daily run's day follows --epoch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "replay/replay_format.h"
#include "runner_support.h"
#include "service/token.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

class WatchFromBoard : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zigzag-watch-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::string& name, const std::string& script, std::vector<std::string> extra) {
        std::ofstream(dir / (name + ".txt")) << script;
        std::vector<std::string> args = {"--headless",
                                         "--seed",
                                         "3",
                                         "--data-dir",
                                         (dir / "data").string(),
                                         "--trace",
                                         "--script",
                                         (dir / (name + ".txt")).string(),
                                         "--dump-state",
                                         (dir / (name + ".json")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::runZigzag(args);
    }
    nlohmann::json dump(const std::string& name) {
        std::ifstream in(dir / (name + ".json"));
        return nlohmann::json::parse(in);
    }
    static const nlohmann::json* object(const nlohmann::json& d, const std::string& name) {
        for (const auto& o : d["objects"])
            if (o["name"] == name) return &o;
        return nullptr;
    }
    static bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

    // Two levels won by the built-in player (it wins level 2 at 30.4 s, and
    // the post's answer comes in the frames after): the board's row of this
    // player is level 3, reached by the replay of the level-2 win.
    void playTwoLevels() {
        const Outcome played = run("play", "", {"--autoplay", "--seconds", "31"});
        ASSERT_EQ(played.status, 0) << played.err;
        ASSERT_TRUE(has(played.out, "GamesService: score 3 to 'com.quernfold.zigzag': ok")) << played.out;
    }

    fs::path dir;
};

// The menu offers level 1 (picked with the arrow), the board's row is the
// level-2 run: watching it plays level 2, and then the menu offers level 1
// again, with nothing unlocked and no heart spent.
TEST_F(WatchFromBoard, WatchPlaysTheRowsRunAndTheMenuComesBackOnThePlayersLevel) {
    playTwoLevels();
    if (HasFatalFailure()) return;
    const std::string open = "0.3 click PreButton\n0.4 click PreButton\n0.6 click LeaderboardButton\n";
    const Outcome board = run("board", open, {"--seconds", "2"});
    ASSERT_EQ(board.status, 0) << board.err;
    const auto shown = dump("board");
    ASSERT_NE(object(shown, "GamesServiceLeaderboardRow0"), nullptr);
    EXPECT_EQ((*object(shown, "GamesServiceLeaderboardRow0"))["text"], "> 1. You  3");
    EXPECT_EQ((*object(shown, "GamesServiceLeaderboardWatch0"))["active"], true);
    EXPECT_EQ((*object(shown, "GamesServiceLeaderboardWatch1"))["active"], false);
    EXPECT_EQ(shown["globals"]["levelPlaying"], 1);

    // Pressed: the screen goes, the scene reloads and the watched run starts.
    const std::string watch = open + "1.5 click GamesServiceLeaderboardWatch0\n";
    const Outcome during = run("during", watch, {"--seconds", "3.5"});
    ASSERT_EQ(during.status, 0) << during.err;
    EXPECT_TRUE(has(during.out, "replay: watching a run of level 2")) << during.out;
    const auto playing = dump("during");
    EXPECT_EQ(playing["state"], "Playing");
    EXPECT_EQ(playing["globals"]["levelPlaying"], 2);
    EXPECT_EQ(object(playing, "GamesServiceLeaderboard"), nullptr);
    ASSERT_NE(object(playing, "ReplayBack"), nullptr);
    EXPECT_EQ((*object(playing, "ReplaySpeedLabel"))["text"], "Speed 1x");

    // Watched to its end: the same door, then the menu on level 1 again.
    const Outcome after = run("after", watch, {"--seconds", "25"});
    ASSERT_EQ(after.status, 0) << after.err;
    const auto menu = dump("after");
    EXPECT_EQ(menu["state"], "Menu");
    EXPECT_EQ(menu["globals"]["levelPlaying"], 1);
    EXPECT_EQ(menu["highLevel"], 3);
    EXPECT_EQ(object(menu, "ReplayBack"), nullptr);
    // No heart spent on someone else's run.
    const auto hearts = [](const nlohmann::json& d) { return d["machines"]["Hearts"]["variables"]["hearts"]; };
    ASSERT_TRUE(hearts(shown).is_number());
    EXPECT_EQ(hearts(playing), hearts(shown));
    EXPECT_EQ(hearts(menu), hearts(shown));
}

// Back, Escape and the speed button while a watched run plays.
TEST_F(WatchFromBoard, BackAndEscapeEndTheWatchingAndTheSpeedButtonDoublesIt) {
    playTwoLevels();
    if (HasFatalFailure()) return;
    const std::string watch =
        "0.3 click PreButton\n0.4 click PreButton\n0.6 click LeaderboardButton\n"
        "1.5 click GamesServiceLeaderboardWatch0\n";
    struct Case {
        const char* what;
        std::string then;
        const char* traced;
    };
    const std::vector<Case> cases = {
        {"Back while the run plays", "3 click ReplayBack\n", "replay: back to the menu"},
        {"Back before the run starts", "1.7 click ReplayBack\n", "replay: back to the menu"},
        {"Escape while the run plays", "3 key escape\n", "replay: watching a run of level 2"},
        {"Escape before the run starts", "1.7 key escape\n", "replay: back to the menu"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "end" + std::to_string(n++);
        const Outcome r = run(name, watch + c.then, {"--seconds", "4.5"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, c.traced)) << r.out;
        const auto d = dump(name);
        // The game goes on (Escape on a watched run quits nothing), on the player's level.
        EXPECT_GE(d["time"].get<double>(), 4.4);
        EXPECT_EQ(d["state"], "Menu");
        EXPECT_EQ(d["globals"]["levelPlaying"], 1);
        EXPECT_EQ(object(d, "ReplayBack"), nullptr);
    }

    const Outcome fast = run("fast", watch + "2.5 click ReplaySpeed\n", {"--seconds", "4"});
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_TRUE(has(fast.out, "replay: double speed")) << fast.out;
    EXPECT_EQ((*object(dump("fast"), "ReplaySpeedLabel"))["text"], "Speed 2x");
    const Outcome slow = run("slow", watch + "2.5 click ReplaySpeed\n2.8 click ReplaySpeed\n", {"--seconds", "4"});
    ASSERT_EQ(slow.status, 0) << slow.err;
    EXPECT_TRUE(has(slow.out, "replay: normal speed")) << slow.out;
    EXPECT_EQ((*object(dump("slow"), "ReplaySpeedLabel"))["text"], "Speed 1x");
}

// --watch (the browser page's ?replay=) opens a replay by its id; one the
// service does not have is logged and the game stays on its menu.
TEST_F(WatchFromBoard, WatchByIdPlaysAKeptReplayAndToldWhenThereIsNone) {
    playTwoLevels();
    if (HasFatalFailure()) return;
    // The id the service gave the post: made of the replay's bytes, the kept
    // best run of level 2 the game posted with its level 3.
    const nlohmann::json settings = nlohmann::json::parse(std::ifstream(dir / "data" / "settings.json"));
    ASSERT_TRUE(settings.contains("replayBest.2")) << settings;
    const auto bytes = replay::fromBase64(settings["replayBest.2"].get<std::string>());
    ASSERT_TRUE(bytes.ok());
    const std::string id = service::sha256Hex(std::string((*bytes).begin(), (*bytes).end())).substr(0, 32);
    const Outcome byId = run("byid", "", {"--watch", id, "--seconds", "2.5"});
    ASSERT_EQ(byId.status, 0) << byId.err;
    EXPECT_TRUE(has(byId.out, "replay: watching a run of level 2")) << byId.out;
    EXPECT_EQ(dump("byid")["state"], "Playing");

    const Outcome missing = run("missing", "", {"--watch", std::string(32, 'a'), "--seconds", "2"});
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_TRUE(has(missing.out, "GamesService: replay " + std::string(32, 'a') + ": failed (status 404"))
        << missing.out;
    EXPECT_EQ(dump("missing")["state"], "Menu");
    for (const char* bad : {"xyz", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "../../../../etc/passwd"}) {
        const Outcome refused = run("bad", "", {"--watch", bad, "--frames", "1"});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_TRUE(has(refused.err, "is not a replay id")) << refused.err;
    }
}

// Under --epoch the daily run is the day of the given clock, not of the
// machine's: its tiles, its post and its board (the service in this process
// takes the same day).
TEST_F(WatchFromBoard, TheDailyRunsDayFollowsTheEpoch) {
    constexpr const char* kNoonOfMarchFirst = "1772366400";  // 2026-03-01 12:00 UTC
    const Outcome daily =
        run("daily", "0.2 click DailyButton\n", {"--autoplay", "--seconds", "100", "--epoch", kNoonOfMarchFirst});
    ASSERT_EQ(daily.status, 0) << daily.err;
    EXPECT_TRUE(has(daily.out, " to the daily run of 2026-03-01: ok")) << daily.out;
    EXPECT_TRUE(has(daily.out, "setting dailyPosted 2026-03-01"));
    const Outcome board =
        run("board", "0.5 click DailyBoardButton\n", {"--seconds", "2", "--epoch", kNoonOfMarchFirst});
    ASSERT_EQ(board.status, 0) << board.err;
    const auto d = dump("board");
    EXPECT_EQ((*object(d, "GamesServiceLeaderboardTitle"))["text"], "Daily run 2026-03-01");
    EXPECT_EQ((*object(d, "GamesServiceLeaderboardWatch0"))["active"], true);
    // Later the same day by that clock, the day is used up.
    EXPECT_EQ((*object(d, "DailyButton"))["text"], "Practice");
}

}  // namespace
