// The game's link to the games service: sign-in, score and achievement
// reports, and the service's two screens. Static, never instantiated. Every
// request is fire-and-forget: results are only written to the log. Scores go
// out with the replay of their run; a score reported while signed out is kept
// with its replay and posted once after the sign-in.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Quernfold::social {

class LeaderboardManager {
public:
    LeaderboardManager() = delete;

    // False at process start, true after the first start-up routine of
    // LeaderboardInit; survives scene reloads.
    static inline bool LEADERBOARD_INIT_IS_INITIALIZED = false;

    // The stored string "__LEADERBOARDID", read anew at each use ("" when missing).
    static std::string LEADERBOARDID();
    // Logs "setting leaderboard id = ID", stores it and writes the settings to disk.
    static void SetLEADERBOARDID(const std::string& value);

    static void Init();
    static void AuthAndroid();
    static bool IsInitialized();
    static void ReportScore(std::int32_t score);
    static void ReportScore(const std::string& leaderboardID, std::int32_t score);
    static void ReportAchievement(const std::string& achievementID, float progress);
    // The replay a score goes out with: the stored run that reaches `score`
    // on `leaderboardID`, nullopt when there is none (the report then fails
    // at once: the service ranks no score without its run). The run
    // recording's kept runs by default (KeptReplayFor).
    using ReplaySource = std::function<std::optional<std::string>(const std::string& leaderboardID, std::int32_t score)>;
    static ReplaySource ReplayFor;
    // A level board's score n is reached by a won run of level n - 1: the
    // best run kept of that level, when it is a win.
    static std::optional<std::string> KeptReplayFor(const std::string& leaderboardID, std::int32_t score);
    // The daily run's score, with its replay, to the daily board of `date`.
    static void ReportDailyScore(const std::string& date, std::int32_t score, const std::string& replay);

    static void ShowLeaderboardUI();
    static void ShowAchievementsUI();
};

}  // namespace Quernfold::social
