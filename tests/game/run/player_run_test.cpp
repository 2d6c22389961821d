// The figure in the whole game, driven through the runner as a player would:
// a script of taps and the menu's play button, one physics step per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "run/GlobalValue.h"
#include "run_trace_support.h"

namespace {

using player_test::freshDir;
using player_test::GameRun;
using player_test::runTraced;
using player_test::TraceLine;

constexpr double kFrame = 0.02;  // one physics step per frame: one figure step per frame
const char* kPlay = "0.5 call GUIManager Play\n";

struct Case {
    std::filesystem::path dir = freshDir("run");
    ~Case() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    GameRun run(const std::string& script, int frames, std::uint64_t seed, std::vector<std::string> extra = {}) {
        player_test::writeScript(dir / "script.txt", script);
        std::vector<std::string> args = {"--headless",
                                         "--dt",
                                         "0.02",
                                         "--seed",
                                         std::to_string(seed),
                                         "--data-dir",
                                         dir.string(),
                                         "--script",
                                         (dir / "script.txt").string(),
                                         "--frames",
                                         std::to_string(frames),
                                         "--trace"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runTraced(args);
    }
};

std::string tagOf(const TraceLine& contact) { return contact.details.substr(contact.details.find(' ') + 1); }

const TraceLine* firstContact(const GameRun& r, std::string_view tag) {
    for (const auto& l : r.lines)
        if (l.kind == "contact" && tagOf(l) == tag) return &l;
    return nullptr;
}

// Script time that lands a tap in frame `frame`.
std::string tapAt(std::int64_t frame) {
    return std::to_string(static_cast<double>(frame) * kFrame - kFrame / 2) + " tap\n";
}

TEST(PlayerRun, ScriptedTapAtTheBranchWinsLevelOne) {
    for (const std::uint64_t seed : {3u, 11u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Case c;
        // First run: no taps; the figure bounces off the first wall and the next path appears.
        const GameRun first = c.run(kPlay, 1500, seed);
        ASSERT_EQ(first.status, 0) << first.err;
        const TraceLine* wall = firstContact(first, "Wall");
        ASSERT_NE(wall, nullptr);
        // The new path's first tile: the second tile to get the marked turn.
        std::string firstTileId;
        for (const auto& l : first.lines)
            if (l.kind == "message" && l.frame >= wall->frame && l.details.ends_with(" FirstPlatformOfPaths")) {
                firstTileId = l.details.substr(0, l.details.find(' '));
                break;
            }
        ASSERT_FALSE(firstTileId.empty());
        float tx = 0, ty = 0, tz = 0;
        for (const auto& l : first.ofKind("spawn"))
            if (l.details.starts_with(firstTileId + " ")) {
                std::istringstream in(l.details);
                std::string id, tpl;
                in >> id >> tpl >> tx >> ty >> tz;
            }
        // The figure's place right after the bounce, from a second run that stops there.
        const GameRun second =
            c.run(kPlay, static_cast<int>(wall->frame) + 1, seed, {"--dump-state", (c.dir / "dump.json").string()});
        ASSERT_EQ(second.status, 0) << second.err;
        std::ifstream dumpFile(c.dir / "dump.json");
        const auto dump = nlohmann::json::parse(dumpFile);
        float px = 0, pz = 0;
        bool found = false;
        for (const auto& o : dump["objects"])
            if (o["name"] == "Player") {
                px = o["position"][0].get<float>();
                pz = o["position"][2].get<float>();
                found = true;
            }
        ASSERT_TRUE(found);
        // The first path runs left, so the second runs right: its branch is one
        // step back down the right diagonal, on the line the figure runs back along.
        const float bx = tx - 2, bz = tz - 2;
        ASSERT_NEAR(bx - px, -(bz - pz), 1e-3f) << "the branch is not on the figure's way back";
        const auto steps = static_cast<std::int64_t>(std::lround((bx - px) / 0.2f));
        ASSERT_GT(steps, 0);
        const GameRun won = c.run(std::string(kPlay) + tapAt(wall->frame + steps), 4000, seed);
        ASSERT_EQ(won.status, 0) << won.err;
        EXPECT_NE(firstContact(won, "Door"), nullptr);
        EXPECT_EQ(firstContact(won, "Finish"), nullptr);
        EXPECT_TRUE(won.has("setting", "levelHighest 2"));
        EXPECT_TRUE(won.has("sound", "Finish 1.00"));
        EXPECT_EQ(GlobalValue::levelPlaying, 2);
    }
}

TEST(PlayerRun, WrongTapLosesAndTheSameLevelIsOfferedAgain) {
    Case c;
    // Early on the first path a tap sends the figure off it into the finish volume.
    const GameRun r = c.run(std::string(kPlay) + "2.0 tap\n", 600, 5);
    ASSERT_EQ(r.status, 0) << r.err;
    const TraceLine* finish = firstContact(r, "Finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(r.has("sound", "Turn 1.00"));
    bool reloaded = false, sceneAgain = false;
    for (const auto& l : r.lines) {
        if (l.frame < finish->frame) continue;
        if (l.kind == "reload") reloaded = true;
        if (reloaded && l.kind == "scene") sceneAgain = true;
    }
    EXPECT_TRUE(reloaded);
    EXPECT_TRUE(sceneAgain);
    EXPECT_EQ(GlobalValue::levelPlaying, 1);
    EXPECT_TRUE(r.ofKind("setting").empty() || !r.has("setting", "levelHighest 2"));
    EXPECT_EQ(firstContact(r, "Door"), nullptr);
}

TEST(PlayerRun, BouncingWithoutATurnLaysOnePathAndNeverLoses) {
    Case c;
    const GameRun r = c.run(kPlay, 3000, 9);
    ASSERT_EQ(r.status, 0) << r.err;
    int walls = 0, paths = 0;
    for (const auto& l : r.lines) {
        if (l.kind == "contact" && tagOf(l) == "Wall") ++walls;
        if (l.kind == "message" && l.details.ends_with(" FirstPlatformOfPaths")) ++paths;
    }
    EXPECT_GE(walls, 3);
    EXPECT_EQ(paths, 2);  // the first path and the one the first wall bought
    EXPECT_EQ(firstContact(r, "Finish"), nullptr);
    EXPECT_TRUE(r.ofKind("reload").empty());
}

TEST(PlayerRun, WallHitShowsFromLevelTenOn) {
    struct Level {
        int level;
        bool shows;
    };
    for (const Level l : {Level{9, false}, Level{10, true}, Level{12, true}}) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        Case c;
        player_test::writeSettings(c.dir, {{"levelHighest", l.level}});
        const GameRun r = c.run(kPlay, 1500, 4);
        ASSERT_EQ(r.status, 0) << r.err;
        const TraceLine* wall = firstContact(r, "Wall");
        ASSERT_NE(wall, nullptr);
        bool hit = false;
        for (const auto& a : r.ofKind("anim"))
            if (a.frame == wall->frame && a.details.ends_with(" hit wall")) hit = true;
        EXPECT_EQ(hit, l.shows);
    }
}

}  // namespace
