/*
 * Offers the leaderboard actions to the state machines' catalog. Each registration pairs a name
 * and its typed inputs with a lambda that reads them by position and forwards them to
 * LeaderboardManager. The names stand both in the table and in the registrations, so renaming an
 * action means changing both.
 */
#include "services/leaderboard/LeaderboardActions.h"

#include "services/leaderboard/LeaderboardManager.h"

using engine::MachineActionCall;
using engine::ValueType;
using Quernfold::social::LeaderboardManager;

// The header declares the same size, so adding an entry changes the count there too.
const LeaderboardActionInfo kLeaderboardActions[5] = {
    {"QRB_ReportScore", "Send score to leaderboard"},
    {"QRB_ReportScore_Leaderboard", "Send score to leaderboard"},
    {"QRB_ReportProgress_Achievement", "Send Achievement to service"},
    {"QRB_ShowAchievementUI", "Show achievement UI"},
    {"QRB_ShowLeaderboardUI", "Show leaderboard UI"},
};

void addLeaderboardActions(engine::MachineCatalog& catalog) {
    catalog.addAction("QRB_ReportScore", {{"scoreToSend", ValueType::Int}},
                      [](const MachineActionCall& call) { LeaderboardManager::ReportScore(call.intInput(0)); });
    // The indexes follow the input list: 0 is the score, 1 the id. ReportScore takes them the
    // other way round.
    catalog.addAction(
        "QRB_ReportScore_Leaderboard", {{"scoreToSend", ValueType::Int}, {"leaderboardId", ValueType::Text}},
        [](const MachineActionCall& call) { LeaderboardManager::ReportScore(call.textInput(1), call.intInput(0)); });
    catalog.addAction("QRB_ReportProgress_Achievement",
                      {{"progressToSend", ValueType::Float}, {"achievementId", ValueType::Text}},
                      [](const MachineActionCall& call) {
                          LeaderboardManager::ReportAchievement(call.textInput(1), call.floatInput(0));
                      });
    catalog.addAction("QRB_ShowAchievementUI", {},
                      [](const MachineActionCall&) { LeaderboardManager::ShowAchievementsUI(); });
    catalog.addAction("QRB_ShowLeaderboardUI", {},
                      [](const MachineActionCall&) { LeaderboardManager::ShowLeaderboardUI(); });
}
