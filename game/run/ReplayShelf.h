// The replays kept with the stored settings: the last run that ended and the
// best run of each level, as base64 strings of their bytes (replay/replay_format.h)
// under "replayLast" and "replayBest.N"; "replayBestLevels" lists the levels
// that have one ("1,2,5"). All of them together stay within kBudgetBytes, far
// below the settings file's limit: past it, the best runs of the lowest levels
// go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "replay/replay_format.h"

struct ReplayShelf {
    static constexpr std::size_t kBudgetBytes = 256 * 1024;
    static inline const std::string lastKey = "replayLast";
    static inline const std::string bestLevelsKey = "replayBestLevels";
    static std::string BestKey(std::int32_t level) { return "replayBest." + std::to_string(level); }

    // Keeps `r` as the last run, and as its level's best when it beats the one kept.
    static void Keep(const replay::Replay& r);
    // True when `a` is a better run of its level than `b`: a win beats a loss,
    // the shorter of two wins and the longer of two losses (paths, then steps) wins.
    static bool Better(const replay::Replay& a, const replay::Replay& b);
    // The kept replays, or nothing (none kept, or a damaged one).
    static std::optional<replay::Replay> Last();
    static std::optional<replay::Replay> Best(std::int32_t level);
};
