// The game's own scene through the command-line runner: the first path lies
// under the figure's spot, a script drives a run, and the dump shows the spine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "run/GlobalValue.h"
#include "spine_support.h"

namespace {

namespace fs = std::filesystem;
using spine_test::parseTrace;
using spine_test::TraceLine;
using spine_test::words;

struct SceneRun {
    int status = -1;
    std::string err;
    std::vector<TraceLine> lines;
};

SceneRun runScene(const fs::path& dir, const std::string& script, int frames,
                  const std::vector<std::string>& extra = {}) {
    GlobalValue::ResetForTests();
    std::ofstream(dir / "script.txt") << script;
    const std::string scene = (fs::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").string();
    const std::string data = (dir / "data").string(), scriptFile = (dir / "script.txt").string(),
                      dump = (dir / "dump.json").string(), frameCount = std::to_string(frames);
    std::vector<const char*> args{
        "--headless", "--scene",          scene.c_str(), "--data-dir",       data.c_str(),   "--seed",     "3",
        "--frames",   frameCount.c_str(), "--script",    scriptFile.c_str(), "--dump-state", dump.c_str(), "--trace"};
    for (const std::string& a : extra) args.push_back(a.c_str());
    std::ostringstream out, err;
    SceneRun run;
    run.status = runGame(args, out, err);
    run.err = err.str();
    run.lines = parseTrace(out.str());
    return run;
}

class SpineSceneTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = spine_test::freshDir("scene"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(SpineSceneTest, AScriptedRunLaysPathsAndReloadsAfterALoss) {
    const SceneRun run = runScene(dir_,
                                  "0.5 call GameManager Play\n"
                                  "1 call CreatePlatform CreateWall\n"
                                  // Play again marks the frame of the loss in the trace.
                                  "2.01 call GameManager Play\n"
                                  "2.01 call GameManager GameOver\n",
                                  180);
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<TraceLine> spawns;
    std::int64_t playFrame = -1, gameOverFrame = -1, reloadFrame = -1;
    std::vector<std::string> events;
    for (const auto& l : run.lines) {
        if (l.kind == "spawn") spawns.push_back(l);
        if (l.kind == "event" && (l.details == "RunPlayerGraphics" || l.details == "HEARTS_MINUS")) {
            events.push_back(l.details);
            if (playFrame < 0) playFrame = l.frame;
            gameOverFrame = l.frame;
        }
        if (l.kind == "reload" && gameOverFrame >= 0 && reloadFrame < 0) reloadFrame = l.frame;
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"RunPlayerGraphics", "HEARTS_MINUS", "RunPlayerGraphics", "HEARTS_MINUS"}));
    ASSERT_FALSE(spawns.empty());
    // The figure's spot: the second tile of the first path lies at the origin,
    // so the figure does not start on the first tile's marked turn.
    ASSERT_GE(spawns.size(), 2u);
    const auto first = words(spawns[0].details), second = words(spawns[1].details);
    EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end()),
              (std::vector<std::string>{"PlatformLeft", "2.00", "0.00", "-2.00"}));
    EXPECT_EQ(std::vector<std::string>(second.begin() + 1, second.end()),
              (std::vector<std::string>{"PlatformLeft", "0.00", "0.00", "0.00"}));
    bool rightPath = false;
    std::size_t originTiles = 0;
    for (const auto& s : spawns) {
        const auto w = words(s.details);
        rightPath |= w[1] == "PlatformRight" && s.frame > playFrame;
        originTiles += w[1] == "PlatformLeft" && w[2] == "0.00" && w[3] == "0.00" && w[4] == "0.00";
    }
    EXPECT_TRUE(rightPath) << "the wall's path runs right";
    EXPECT_EQ(reloadFrame, gameOverFrame + 1) << "a loss reloads in the next frame";
    EXPECT_EQ(originTiles, 2u) << "the reloaded scene lays its first path again";

    std::ifstream in(dir_ / "dump.json");
    const auto dump = nlohmann::ordered_json::parse(in, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    std::vector<std::string> keys;
    for (auto& [k, v] : dump.items()) keys.push_back(k);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
              (std::vector<std::string>{"frame", "time", "globals", "state", "highLevel"}));
    std::vector<std::string> globals;
    for (auto& [k, v] : dump["globals"].items()) globals.push_back(k);
    EXPECT_EQ(globals, (std::vector<std::string>{"isSound", "isMusic", "isRestart", "levelPlaying",
                                                 "levelPlayingPathLeft", "levelPathLeft"}));
    EXPECT_EQ(dump["globals"]["isRestart"], true);
    EXPECT_EQ(dump["state"], "Menu");
    EXPECT_EQ(dump["highLevel"], 1);
}

TEST_F(SpineSceneTest, AWinUnlocksTheNextLevelAndReloadsLater) {
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data" / "settings.json") << R"({ "levelHighest": 4 })";
    const SceneRun run = runScene(dir_,
                                  "0.5 call GameManager Play\n"
                                  "1.01 call GameManager GameSuccess\n",
                                  200);
    ASSERT_EQ(run.status, 0) << run.err;
    double calledAt = -1, reloadAt = -1;
    std::vector<std::string> writes;
    for (const auto& l : run.lines) {
        if (l.kind == "reload" && reloadAt < 0) reloadAt = l.time;
        if (l.kind == "setting" && l.details.starts_with("levelHighest ")) {
            writes.push_back(l.details);
            calledAt = l.time;  // written in the frame of the win
        }
    }
    // Whatever level the menu offered, it was at least the highest: one more is unlocked.
    EXPECT_EQ(writes, std::vector<std::string>{"levelHighest 5"});
    EXPECT_GE(reloadAt, calledAt + 1.5 - 0.001);
    EXPECT_LT(reloadAt, calledAt + 1.5 + 1.0 / 60.0);
}

// Scripts reach the generator's public operation only; its inner steps are
// no words of the script.
TEST_F(SpineSceneTest, TheGeneratorsInnerStepsCannotBeCalledByName) {
    for (const char* line : {"0 call CreatePlatform RemoveOld", "0 call CreatePlatform CreatePath",
                             "0 call CreatePlatform CreatePathInDelay 0.1"}) {
        const SceneRun run = runScene(dir_, std::string(line) + "\n", 10);
        EXPECT_EQ(run.status, 2) << line;
        EXPECT_NE(run.err.find("has no operation"), std::string::npos) << run.err;
        EXPECT_TRUE(run.lines.empty()) << line;
    }
}

// A wall asked for by a script at any moment (before the generator's start-up,
// while the first path is laid, around a restart) leaves the generator able
// to answer the figure's own walls: the built-in player still wins.
TEST_F(SpineSceneTest, AWallAskedForInAnyStateLeavesTheGeneratorWorking) {
    const char* scripts[] = {
        "0 call CreatePlatform CreateWall\n",
        "0.05 call CreatePlatform CreateWall\n",
        "0.39 call CreatePlatform CreateWall\n3.94 call GameManager Restart\n4.02 call GameManager Play\n",
        "0.6 call CreatePlatform CreateWall\n0.6 call CreatePlatform CreateWall\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const SceneRun run = runScene(dir_, script, 20000, {"--dt", "0.015625", "--autoplay", "--levels", "1"});
        ASSERT_EQ(run.status, 0) << run.err;
        bool won = false;
        for (const auto& l : run.lines) won |= l.kind == "log" && l.details.starts_with("autoplay: 1 levels won");
        EXPECT_TRUE(won);
        fs::remove_all(dir_ / "data");
    }
}

// The generator counts tiles in its two public counts: a file or a script may
// set them only within a path's sane size, never near the 32-bit bound.
TEST_F(SpineSceneTest, TileCountsOutsideAPathsSizeAreRefused) {
    for (const char* field : {"countPathCreate", "randomPathLength"}) {
        for (const char* value : {"2147483647", "-1", "1001"}) {
            const fs::path scene = dir_ / "counts.json";
            std::ofstream(scene)
                << R"({ "name": "s", "objects": [ { "name": "G", "components": [ { "class": "CreatePlatform", ")"
                << field << "\": " << value << " } ] } ] }";
            GlobalValue::ResetForTests();
            std::ostringstream out, err;
            const std::string file = scene.string(), data = (dir_ / "data").string();
            std::vector<const char*> args{"--headless", "--scene",  file.c_str(), "--data-dir",
                                          data.c_str(), "--frames", "3"};
            EXPECT_EQ(runGame(args, out, err), 2) << field << " " << value;
            EXPECT_EQ(err.str(), "scene: " + file + ": object 'G': component 'CreatePlatform': field '" + field +
                                     "': number out of range (0 to 1000)\n");
        }
    }
    // A script is checked at load the same way.
    const SceneRun run =
        runScene(dir_, "0.2 set CreatePlatform countPathCreate 2147483647\n0.5 call GameManager Play\n", 120);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(":1: field 'countPathCreate': number out of range (0 to 1000)"), std::string::npos)
        << run.err;
    EXPECT_TRUE(run.lines.empty());
}

}  // namespace
