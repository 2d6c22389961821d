// How long a player has to tap for the nearest branch after a wall: the game's
// own scene is played headless through the runner; at the first wall the
// generator picks a branch, and for runs whose branch is the nearest possible
// one (two tiles back from the wall) a single tap is tried at every frame
// after the wall sound. The window is the first span of tap times (seconds
// after the wall sound) that take the figure onto the new path.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "run/GlobalValue.h"

namespace test_support {

struct TapWindow {
    std::uint64_t seed = 0;
    double opens = 0, closes = 0;  // seconds after the wall sound, both taps included
};

namespace tap_window_detail {

struct Line {
    std::int64_t frame = 0;
    double time = 0;
    std::string kind, details;
};

inline std::vector<Line> runTraced(const std::filesystem::path& dir, std::uint64_t seed, const std::string& script,
                                   double seconds) {
    GlobalValue::ResetForTests();
    std::ofstream(dir / "script.txt") << script;
    std::filesystem::remove_all(dir / "data");
    const std::string scene = (std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").string(),
                      data = (dir / "data").string(), file = (dir / "script.txt").string(),
                      seedText = std::to_string(seed), secondsText = std::to_string(seconds);
    const std::vector<const char*> args{"--headless", "--scene",   scene.c_str(),       "--data-dir",
                                        data.c_str(), "--seed",    seedText.c_str(),    "--script",
                                        file.c_str(), "--seconds", secondsText.c_str(), "--trace"};
    std::ostringstream out, err;
    runGame(args, out, err);
    std::vector<Line> lines;
    std::istringstream in(out.str());
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        Line l;
        if (!(fields >> l.frame >> l.time >> l.kind)) continue;
        std::getline(fields >> std::ws, l.details);
        lines.push_back(std::move(l));
    }
    return lines;
}

struct Spawn {
    std::string templateName;
    double x = 0, z = 0;
    double time = 0;
    std::uint64_t id = 0;
};

inline std::optional<Spawn> readSpawn(const Line& l) {
    if (l.kind != "spawn") return std::nullopt;
    std::istringstream in(l.details);
    Spawn s;
    double y = 0;
    if (!(in >> s.id >> s.templateName >> s.x >> y >> s.z)) return std::nullopt;
    s.time = l.time;
    return s;
}

}  // namespace tap_window_detail

// The window for `seed`, or nothing when that seed's first branch is not the
// nearest one. `dir` is a scratch folder.
inline std::optional<TapWindow> measureTapWindow(const std::filesystem::path& dir, std::uint64_t seed) {
    using namespace tap_window_detail;
    const std::string play = "0.5 call GameManager Play\n";
    const std::vector<Line> free = runTraced(dir, seed, play, 12);
    std::vector<Spawn> firstPath;
    double wallAt = -1;
    std::optional<Spawn> newFirst;
    for (const Line& l : free) {
        if (wallAt < 0 && l.kind == "sound" && l.details.rfind("HitWall ", 0) == 0) wallAt = l.time;
        if (auto s = readSpawn(l)) {
            if (wallAt < 0 && s->templateName == "PlatformLeft") firstPath.push_back(*s);
            if (wallAt >= 0 && !newFirst) newFirst = s;
        }
    }
    if (wallAt < 0 || !newFirst || firstPath.size() < 5) return std::nullopt;
    // The first path runs left, so the new one runs right from its branch.
    const Spawn& branch = firstPath[firstPath.size() - 3];
    if (std::fabs(newFirst->x - 2 - branch.x) > 0.01 || std::fabs(newFirst->z - 2 - branch.z) > 0.01)
        return std::nullopt;

    std::optional<TapWindow> window;
    for (int k = 0; k < 60; ++k) {
        const double tapAt = wallAt + k / 60.0;
        const std::vector<Line> run = runTraced(dir, seed, play + std::to_string(tapAt) + " tap\n", wallAt + 2.5);
        double tapped = -1;
        bool reached = false;
        for (const Line& l : run) {
            if (l.kind == "reload") break;  // a fall ends the run; the next scene's chimes do not count
            if (tapped < 0 && l.kind == "sound" && l.details.rfind("Turn ", 0) == 0 && l.time >= wallAt)
                tapped = l.time;
            // The marked turn on the new path's first tile.
            if (tapped >= 0 && l.kind == "contact" && l.details.find(" CorrectTurn") != std::string::npos)
                reached = true;
        }
        if (!reached) {
            // Past the branch: a later pass (after the wall raised behind it) is another window.
            if (window) break;
            continue;
        }
        if (!window) window = TapWindow{seed, tapped - wallAt, tapped - wallAt};
        window->closes = tapped - wallAt;
    }
    return window;
}

}  // namespace test_support
