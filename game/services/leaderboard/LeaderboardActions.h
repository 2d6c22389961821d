// The five leaderboard actions of the scene's state machines. Each reads its
// inputs, makes one call to LeaderboardManager when its state is entered
// (OnEnter) and is finished at once: nothing waits for the games service.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/core/registry.h"

// Common part: the finished flag a state machine reads after OnEnter.
class LeaderboardAction : public engine::Component {
public:
    bool finished = false;

protected:
    void Finish() { finished = true; }
};

class QRB_ReportScore : public LeaderboardAction {
public:
    static constexpr const char* description = "Send score to leaderboard";
    std::int32_t scoreToSend = 0;
    void OnEnter();
};

class QRB_ReportScore_Leaderboard : public LeaderboardAction {
public:
    static constexpr const char* description = "Send score to leaderboard";
    std::int32_t scoreToSend = 0;
    std::string leaderboardId;
    void OnEnter();
};

class QRB_ReportProgress_Achievement : public LeaderboardAction {
public:
    static constexpr const char* description = "Send Achievement to service";
    float progressToSend = 0;
    std::string achievementId;
    void OnEnter();
};

class QRB_ShowAchievementUI : public LeaderboardAction {
public:
    static constexpr const char* description = "Show achievement UI";
    void OnEnter();
};

class QRB_ShowLeaderboardUI : public LeaderboardAction {
public:
    static constexpr const char* description = "Show leaderboard UI";
    void OnEnter();
};

void registerLeaderboardActions(engine::Registry& registry);
