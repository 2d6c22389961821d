// A kept run watched in a real window on an X server of the test's own,
// driven by real clicks and keys (xdotool): "Watch" on the leaderboard's row
// starts the run, "f" doubles its speed, and "Back" brings the menu again.
#include <gtest/gtest.h>

#include <chrono>

#include "support/game_window.h"

namespace {

using namespace window_support;

// The centre of the widget on `name` in the template `templateName`, at the
// fixture's window size (a widget hidden until it is needed has its place).
Point centreInTemplate(const std::string& templateName, const std::string& name) {
    GameScene game;
    engine::Engine& e = game.engine();
    auto tpl = e.assets().findTemplate(templateName);
    EXPECT_TRUE(tpl.ok()) << templateName;
    if (!tpl.ok()) return {};
    e.instantiate(**tpl, engine::Vec3{});
    engine::GameObject* o = e.scene().findObject(name);
    const auto r = o ? engine::screenRect(*o, kWindowWidth, kWindowHeight) : std::nullopt;
    EXPECT_TRUE(r) << name;
    return r ? centreOf(*r) : Point{};
}

class ReplayWindow : public GameWindow {};

TEST_F(ReplayWindow, WatchFastAndBackWithRealClicksAndKeys) {
    // A run on the board first: the built-in player wins level 1, headless,
    // on the same data folder, and the game posts level 2 with its replay.
    std::string out;
    ASSERT_EQ(runTool({ZIGZAG_BINARY_DIR "/zigzag", "--headless", "--seed", "3", "--autoplay", "--seconds", "10",
                       "--trace", "--data-dir", dataDir().string()},
                      {}, &out),
              0)
        << out;
    ASSERT_NE(out.find("GamesService: score 2 to 'com.quernfold.zigzag': ok"), std::string::npos) << out;

    const auto menu = centres({"LeaderboardButton"});
    const Point watch = centreInTemplate("GamesServiceLeaderboard", "GamesServiceLeaderboardWatch0");
    const Point back = centreInTemplate("ReplayControls", "ReplayBack");
    startGame();
    click(menu.at("LeaderboardButton"));
    // The row's button shows once the board's answer is in: pressed every
    // half second until the run starts (a press before that lands on the
    // screen's panel, which takes it).
    auto lastClick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!traced("log replay: watching a run of level 1").empty()) return true;
            if (std::chrono::steady_clock::now() - lastClick > std::chrono::milliseconds(500)) {
                click(watch);
                lastClick = std::chrono::steady_clock::now();
            }
            return false;
        },
        std::chrono::seconds(10)))
        << "Watch never started the run";
    ASSERT_TRUE(waitFor("state Run Menu Running")) << "the watched run never started";
    ASSERT_EQ(xdotool({"key", "--window", std::to_string(window_), "f"}), 0);
    EXPECT_TRUE(waitFor("log replay: double speed"));
    click(back);
    EXPECT_TRUE(waitFor("log replay: back to the menu"));
    EXPECT_TRUE(waitFor("reload", 2));
}

}  // namespace
