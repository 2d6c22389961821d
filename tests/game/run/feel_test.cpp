// How the run feels, measured on the game's own scene: the time a tap has to
// reach the nearest branch after a wall, and a scene load that plays only
// its start chime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/tap_window.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* label) {
    const fs::path dir =
        fs::temp_directory_path() / (std::string("zigzag_feel_") + label + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The wall stands at the far edge of its tile, so the figure bounces there and
// runs two and a half tiles back to the nearest branch: it is on the branch
// tile from about a third of a second after the wall sound, for a fifth of a
// second (one tile at its speed).
TEST(Feel, ATapReachesTheNearestBranchForAFifthOfASecondFromAThirdOfASecondAfterTheWall) {
    const fs::path dir = scratch("window");
    int measured = 0;
    for (std::uint64_t seed = 1; seed <= 40 && measured < 2; ++seed) {
        const auto w = test_support::measureTapWindow(dir, seed);
        if (!w) continue;
        ++measured;
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_GE(w->opens, 0.3);
        EXPECT_GE(w->closes, 0.5);
        EXPECT_GE(w->closes - w->opens, 0.18);
    }
    EXPECT_EQ(measured, 2) << "seeds with the nearest branch at the first wall";
    fs::remove_all(dir);
}

// The figure starts on the first path's second tile, off the marked turn of
// the first tile: the load plays the start chime alone, and the HUD counts the
// level's paths from Play as before.
TEST(Feel, TheSceneLoadPlaysOnlyTheStartChime) {
    const fs::path dir = scratch("load");
    GlobalValue::ResetForTests();
    const std::string scene = (fs::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").string(),
                      data = (dir / "data").string(), dump = (dir / "dump.json").string();
    std::ofstream(dir / "play.txt") << "1.5 click PlayButton\n";
    const std::string script = (dir / "play.txt").string();
    const std::vector<const char*> args{
        "--headless", "--scene",      scene.c_str(), "--data-dir", data.c_str(),   "--seed",     "5",
        "--script",   script.c_str(), "--frames",    "100",        "--dump-state", dump.c_str(), "--trace"};
    std::ostringstream out, err;
    ASSERT_EQ(runGame(args, out, err), 0) << err.str();
    std::vector<std::string> sounds;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string frame, time, kind, rest;
        fields >> frame >> time >> kind;
        std::getline(fields >> std::ws, rest);
        if (kind == "sound" || (kind == "contact" && rest.find("CorrectTurn") != std::string::npos))
            sounds.push_back(kind + " " + rest);
    }
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.front(), "sound Start 1.00");
    for (const std::string& s : sounds) EXPECT_EQ(s.find("CorrectTurn"), std::string::npos) << s;
    std::ifstream dumped(dump);
    const auto state = nlohmann::json::parse(dumped);
    EXPECT_EQ(state["state"], "Playing");
    EXPECT_EQ(state["globals"]["levelPlayingPathLeft"], 1) << "level 1: one marked turn to pass";
    fs::remove_all(dir);
}

}  // namespace
