// The built-in player through the runner and through the executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "run_trace_support.h"

namespace {

using player_test::freshDir;
using player_test::GameRun;
using player_test::runTraced;

// The counts start at -1, which no summary line can print, so a missing or reworded line fails the
// checks instead of passing as 0 runs lost.
struct Summary {
    int won = -1, lost = -1;
    long long frames = -1;
};

// "autoplay: 5 levels won, 0 runs lost, 2345 frames, 39.08 s game time, ..."
Summary parseSummary(const std::string& text) {
    // Only the three counts are captured; the times and the frame rate are matched for their form
    // alone, since the wall clock differs from run to run.
    static const std::regex line(R"(autoplay: (\d+) levels won, (\d+) runs lost, (\d+) frames, [0-9.]+ s game time, )"
                                 R"([0-9.]+ s wall clock, \d+ frames/s)");
    std::smatch m;
    Summary s;
    if (std::regex_search(text, m, line)) {
        s.won = std::stoi(m[1]);
        s.lost = std::stoi(m[2]);
        s.frames = std::stoll(m[3]);
    }
    return s;
}

TEST(Autoplay, WinsLevelsOneToTenForEverySeed) {
    for (const int seed : {1, 2, 3, 17, 99, 1234, 65535}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto dir = freshDir("autoplay");
        const GameRun r = runTraced({"--headless", "--autoplay", "--levels", "10", "--seed", std::to_string(seed),
                                     "--data-dir", dir.string(), "--frames", "200000", "--trace"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Summary s = parseSummary(r.out);
        EXPECT_EQ(s.won, 10);
        EXPECT_EQ(s.lost, 0);
        ASSERT_FALSE(r.lines.empty());
        // The summary counts the frames that ran, and the run ended right after the tenth win.
        EXPECT_EQ(s.frames, r.lines.back().frame + 1);
        EXPECT_TRUE(r.ofKind("error").empty());
        int doors = 0, finishes = 0;
        for (const auto& l : r.ofKind("contact")) {
            // Each level won shows as one contact with the door, and a won run never touches
            // Finish. The space before the name keeps out objects whose longer name merely ends in
            // the same letters.
            if (l.details.ends_with(" Door")) ++doors;
            if (l.details.ends_with(" Finish")) ++finishes;
        }
        EXPECT_EQ(doors, 10);
        EXPECT_EQ(finishes, 0);
        // The setting holds the next level to play, not the last one won: ten wins from level 1
        // leave 11. The default of 0 makes a missing key fail.
        EXPECT_EQ(player_test::readSettings(dir).value("levelHighest", 0), 11);
        // Can be read here because the runner ran in this process and its globals outlive the run.
        EXPECT_EQ(GlobalValue::levelPlaying, 11);
        std::filesystem::remove_all(dir);
    }
}

// Far into a run the figure has crossed hundreds of tile seams since the scene
// loaded, and the paths get no shorter: any sideways creep it picks up adds up
// until the branch tile is passed off to the side and the tap is missed.
TEST(Autoplay, WinsFiveLevelsInARowFromLevelTwenty) {
    for (const int seed : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto dir = freshDir("autoplay_high");
        // Stored before the run starts, so the player begins at level 20 without having to win the
        // nineteen levels before it.
        player_test::writeSettings(dir, {{"levelHighest", 20}});
        const GameRun r = runTraced({"--headless", "--autoplay", "--levels", "5", "--seed", std::to_string(seed),
                                     "--data-dir", dir.string(), "--frames", "400000", "--trace"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Summary s = parseSummary(r.out);
        EXPECT_EQ(s.won, 5);
        EXPECT_EQ(s.lost, 0);
        EXPECT_TRUE(r.ofKind("error").empty());
        int doors = 0, finishes = 0;
        for (const auto& l : r.ofKind("contact")) {
            if (l.details.ends_with(" Door")) ++doors;
            if (l.details.ends_with(" Finish")) ++finishes;
        }
        EXPECT_EQ(doors, 5);
        EXPECT_EQ(finishes, 0);
        // Levels 20 to 24, one after another, each won at the first try.
        for (int level = 21; level <= 25; ++level)
            EXPECT_TRUE(r.has("setting", "levelHighest " + std::to_string(level))) << level;
        // The trace shows that each step was set during the run; this shows that the last one
        // reached the file.
        EXPECT_EQ(player_test::readSettings(dir).value("levelHighest", 0), 25);
        EXPECT_EQ(GlobalValue::levelPlaying, 25);
        std::filesystem::remove_all(dir);
    }
}

TEST(Autoplay, PlaysOnFromTheLevelTheMenuOffers) {
    const auto dir = freshDir("autoplay_from");
    // No level is passed on the command line: the stored setting alone decides where the player
    // starts.
    player_test::writeSettings(dir, {{"levelHighest", 4}});
    const GameRun r = runTraced({"--headless", "--autoplay", "--levels", "2", "--seed", "8", "--data-dir", dir.string(),
                                 "--frames", "100000", "--trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parseSummary(r.out).won, 2);
    // Levels 4 and 5 won: the highest level reached is 6.
    EXPECT_TRUE(r.has("setting", "levelHighest 5"));
    // Both values must appear in the trace, so the setting is raised after each win and not once
    // at the end of the run.
    EXPECT_TRUE(r.has("setting", "levelHighest 6"));
    EXPECT_EQ(player_test::readSettings(dir).value("levelHighest", 0), 6);
    std::filesystem::remove_all(dir);
}

TEST(Autoplay, ExecutableStoresTheNextLevelAfterFiveWins) {
    const auto dir = freshDir("autoplay_cli");
    const auto outFile = dir / "out.txt";
    // Both output streams go to one file, so the search for "error" below covers them both; the
    // redirection of stderr has to come after that of stdout. The quotes keep paths with spaces
    // whole. No seed is given, so the five wins must not depend on a chosen one.
    const std::string command = std::string("'") + ZIGZAG_BINARY_DIR + "/zigzag' --headless --autoplay --levels 5" +
                                " --data-dir '" + dir.string() + "' > '" + outFile.string() + "' 2>&1";
    // Zero means that the shell ran and the executable itself exited with 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(outFile);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(parseSummary(out).won, 5) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(player_test::readSettings(dir).value("levelHighest", 0), 6);
    std::filesystem::remove_all(dir);
}

// A scene that cannot be won still ends: the built-in player gives up after
// 120 s + 30 s per path of the level in play (level 1: 180 s) with no level
// won, prints its summary and the run exits with 1.
TEST(Autoplay, GivesUpOnASceneItCannotWin) {
    // Each edit gets copies of the two scene objects and changes them in place; setting one to
    // null takes it out of the scene.
    struct Case {
        const char* what;
        void (*edit)(nlohmann::json& player, nlohmann::json& generator);
    };
    const Case cases[] = {
        {"no path under the figure", [](nlohmann::json&, nlohmann::json& generator) { generator = nullptr; }},
        {"the figure switched off", [](nlohmann::json& player, nlohmann::json&) { player["active"] = false; }},
        {"the figure far away",
         [](nlohmann::json& player, nlohmann::json&) {
             player["position"] = {1e30, 0.5, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = freshDir("autoplay_give_up");
        std::ifstream in(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json");
        // Starts from the game's own scene, so the one edit is all that keeps the level from being
        // won.
        nlohmann::json scene = nlohmann::json::parse(in);
        nlohmann::json kept = nlohmann::json::array(), player, generator;
        for (const nlohmann::json& object : scene["objects"]) {
            if (object["name"] == "Player") player = object;
            if (object["name"] == "PlatformGenerator") generator = object;
        }
        // The edit runs between the two passes: the first has to find both objects, since an edit
        // may touch either, and the second swaps the edited copies in at their old places, so the
        // order of the scene's objects stays as it was.
        c.edit(player, generator);
        for (const nlohmann::json& object : scene["objects"]) {
            const nlohmann::json& edited = object["name"] == "Player"              ? player
                                           : object["name"] == "PlatformGenerator" ? generator
                                                                                   : object;
            // Drops an object that the edit set to null.
            if (!edited.is_null()) kept.push_back(edited);
        }
        scene["objects"] = kept;
        // The stream is a temporary, closed at the end of this statement, so the whole scene is on
        // disk before the run opens it.
        std::ofstream(dir / "scene.json") << scene.dump();
        // At 0.05 s a frame, 180 s of game time are about 3600 frames, far below the 100000
        // allowed, so the player's own bound ends the run and not the frame limit.
        const GameRun r = runTraced({"--headless", "--autoplay", "--levels", "3", "--seed", "4", "--scene",
                                     (dir / "scene.json").string(), "--data-dir", (dir / "data").string(), "--dt",
                                     "0.05", "--frames", "100000", "--trace"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(parseSummary(r.out).won, 0) << r.out;
        EXPECT_TRUE(r.has("error", "autoplay: gave up: no level won in 180.00 s of game time at level 1"));
        ASSERT_FALSE(r.lines.empty());
        // The tolerance is two frames of 0.05 s, so giving up early fails as well as giving up
        // late.
        EXPECT_NEAR(r.lines.back().time, 180.0, 0.1) << "it gives up once the bound is passed";
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
