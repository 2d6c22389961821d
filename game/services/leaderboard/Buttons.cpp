/*
 * Two button behaviours that differ only in the leaderboard call their click makes. Both attach to
 * their Button on creation, and the listener reaches OnClicked through a checked reference, so a
 * click after the component is gone does nothing.
 */
#include "engine/core/field_codec.h"
#include "services/leaderboard/ButtonHook.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services/leaderboard/OpenLeaderboard.h"
#include "services/leaderboard/PostScore.h"

using Quernfold::social::LeaderboardManager;

void OpenLeaderboard::onCreate() { hookOwnButton(this, "OpenLeaderboard"); }

void OpenLeaderboard::OnClicked() { LeaderboardManager::ShowLeaderboardUI(); }

void OpenLeaderboard::registerClass(engine::Registry& registry) {
    registry.add<OpenLeaderboard>("OpenLeaderboard").op("OnClicked", &OpenLeaderboard::OnClicked);
}

void PostScore::onCreate() { hookOwnButton(this, "PostScore"); }

// This overload reads the stored leaderboard id at the click.
void PostScore::OnClicked() { LeaderboardManager::ReportScore(score); }

void PostScore::registerClass(engine::Registry& registry) {
    registry.add<PostScore>("PostScore").field("score", &PostScore::score).op("OnClicked", &PostScore::OnClicked);
}
