// The five leaderboard actions of the scene's state machines. Each runs when
// its state is entered (or its transition is taken), reads its inputs from
// the machine's variables, makes one call to LeaderboardManager and is
// finished at once: the machine never waits for the games service.
//
//   QRB_ReportScore                 scoreToSend (int)                          "Send score to leaderboard"
//   QRB_ReportScore_Leaderboard     scoreToSend (int), leaderboardId (text)    "Send score to leaderboard"
//   QRB_ReportProgress_Achievement  progressToSend (float), achievementId (text) "Send Achievement to service"
//   QRB_ShowAchievementUI           none                                       "Show achievement UI"
//   QRB_ShowLeaderboardUI           none                                       "Show leaderboard UI"
#pragma once

#include "engine/statemachine/machine_catalog.h"

struct LeaderboardActionInfo {
    const char* name;
    const char* description;  // as the state-machine editor shows it
};
extern const LeaderboardActionInfo kLeaderboardActions[5];

void addLeaderboardActions(engine::MachineCatalog& catalog);
