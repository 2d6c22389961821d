// The built-in player wins 200 levels in one process: the scene stays bounded
// and nothing is reported as an error. Labelled "soak"; meant for the
// sanitizer build as much as for the release one.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/runtime/engine.h"
#include "player_test_support.h"
#include "run/Autoplay.h"
#include "run/GlobalValue.h"
#include "setup/game_setup.h"

namespace {

TEST(Soak, AutoplayWinsTwoHundredLevels) {
    constexpr int kLevels = 200;
    const auto dir = player_test::freshDir("soak");
    GlobalValue::ResetForTests();
    std::ostringstream out, err;
    engine::EngineDesc desc{
        .assetDir = ZIGZAG_ASSET_DIR,
        .dataDir = dir,
        .seed = 20240611,
        .out = &out,
        .err = &err,
    };
    engine::Engine e(std::move(desc));
    registerGameComponents(e.registry());
    initializeGame(e);
    ASSERT_TRUE(e.loadSceneFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok());
    installAutoplay(e, AutoplayOptions{kLevels});
    e.startScene();
    std::size_t most = 0;
    // A level takes well under a minute of game time per path; this bound only stops a stuck run.
    const std::int64_t frameLimit = 60LL * 60 * 60 * 40;
    // Level n holds n + 1 paths, so 200 levels in a row would take hours of
    // game time; after each win the menu is handed a level from 1 to 10
    // instead, which keeps reloads, door wins and path removal coming fast.
    int wonSeen = 0;
    while (!autoplayFinished() && e.frame() < frameLimit) {
        e.runFrame();
        most = std::max(most, e.scene().objectCount());
        if (Autoplay::LevelsWon() != wonSeen) {
            wonSeen = Autoplay::LevelsWon();
            GlobalValue::levelPlaying = 1 + wonSeen % 10;
        }
    }
    EXPECT_TRUE(autoplayFinished());
    EXPECT_EQ(Autoplay::LevelsWon(), kLevels);
    EXPECT_EQ(Autoplay::RunsLost(), 0);
    // Old paths go as new ones come: a few paths of tiles at most, whatever the level.
    EXPECT_LT(most, 1500u);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str().find("error"), std::string::npos);
    RecordProperty("most_objects", static_cast<int>(most));
    std::filesystem::remove_all(dir);
}

}  // namespace
