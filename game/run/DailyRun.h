// The daily run: one level a day (UTC), the same for every player, its tiles
// from a seed made of the date (service/daily.hpp, which the service checks
// the run against). The menu's "Daily" button arms it and reloads the scene;
// the reloaded scene's tiles take the day's seed and the run starts at once.
// The first daily run that ends on a day posts its score (the paths passed,
// and one more for the door) to that day's board; the day is stored under
// "dailyPosted" and every later run of it is practice, posted nowhere.
// A daily run unlocks no level and is kept as no level's best run.
//
// Process-wide like GlobalValue (an armed run outlives the reload). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "replay/replay_format.h"

struct DailyRun {
    static inline const std::string postedKey = "dailyPosted";

    // The date of today's run, "YYYY-MM-DD", from the system clock in UTC
    // (tests set another clock: seconds since 1970).
    static std::string Today();
    static void SetClock(std::function<std::int64_t()> clock);
    // The seed of a date's tiles (0 for a text that is no date).
    static std::uint64_t SeedOf(const std::string& date);
    static std::int32_t Level();

    // The menu's button: today's run comes next. `levelBefore` is offered
    // again once it ends.
    static void Arm(std::int32_t levelBefore);
    // A daily run is armed or running.
    static bool Active();
    // The level the menu offered before the daily run.
    static std::int32_t LevelBefore();
    // A scene's menu has started: when a daily run is armed, this is its scene.
    static void SceneLoaded();
    // The armed run's scene has loaded: true once, when its run should start.
    static bool StartDue();
    // Today's score is posted: later runs of today are practice.
    static bool PostedToday();

    // A run ended: when it is the armed daily run, posts its score the first
    // time of its day and ends the daily run. True when `r` was a daily run.
    static bool RunEnded(const replay::Replay& r);
    // The run was given up (Escape): the day is not used up.
    static void RunAbandoned();

    // What the menu tells after a daily run ended.
    enum class Told { None, Posted, Practice };
    static Told LastTold();
    static std::int32_t LastScore();
    static void ClearTold();

    // Where a score goes: the date, the score and the replay's bytes. The
    // games service's daily board by default.
    using Poster = std::function<void(const std::string& date, std::int32_t score, const std::string& replay)>;
    static void SetPoster(Poster poster);

    static void Reset();
};
