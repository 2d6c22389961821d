#include "services/leaderboard/LeaderboardActions.h"

#include "engine/core/field_codec.h"
#include "services/leaderboard/LeaderboardManager.h"

using Quernfold::social::LeaderboardManager;

void QRB_ReportScore::OnEnter() {
    finished = false;
    LeaderboardManager::ReportScore(scoreToSend);
    Finish();
}

void QRB_ReportScore_Leaderboard::OnEnter() {
    finished = false;
    LeaderboardManager::ReportScore(leaderboardId, scoreToSend);
    Finish();
}

void QRB_ReportProgress_Achievement::OnEnter() {
    finished = false;
    LeaderboardManager::ReportAchievement(achievementId, progressToSend);
    Finish();
}

void QRB_ShowAchievementUI::OnEnter() {
    finished = false;
    LeaderboardManager::ShowAchievementsUI();
    Finish();
}

void QRB_ShowLeaderboardUI::OnEnter() {
    finished = false;
    LeaderboardManager::ShowLeaderboardUI();
    Finish();
}

void registerLeaderboardActions(engine::Registry& registry) {
    registry.add<QRB_ReportScore>("QRB_ReportScore")
        .field("scoreToSend", &QRB_ReportScore::scoreToSend)
        .field("finished", &QRB_ReportScore::finished)
        .op("OnEnter", &QRB_ReportScore::OnEnter);
    registry.add<QRB_ReportScore_Leaderboard>("QRB_ReportScore_Leaderboard")
        .field("scoreToSend", &QRB_ReportScore_Leaderboard::scoreToSend)
        .field("leaderboardId", &QRB_ReportScore_Leaderboard::leaderboardId)
        .field("finished", &QRB_ReportScore_Leaderboard::finished)
        .op("OnEnter", &QRB_ReportScore_Leaderboard::OnEnter);
    registry.add<QRB_ReportProgress_Achievement>("QRB_ReportProgress_Achievement")
        .field("progressToSend", &QRB_ReportProgress_Achievement::progressToSend)
        .field("achievementId", &QRB_ReportProgress_Achievement::achievementId)
        .field("finished", &QRB_ReportProgress_Achievement::finished)
        .op("OnEnter", &QRB_ReportProgress_Achievement::OnEnter);
    registry.add<QRB_ShowAchievementUI>("QRB_ShowAchievementUI")
        .field("finished", &QRB_ShowAchievementUI::finished)
        .op("OnEnter", &QRB_ShowAchievementUI::OnEnter);
    registry.add<QRB_ShowLeaderboardUI>("QRB_ShowLeaderboardUI")
        .field("finished", &QRB_ShowLeaderboardUI::finished)
        .op("OnEnter", &QRB_ShowLeaderboardUI::OnEnter);
}
