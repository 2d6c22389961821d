#include "services/leaderboard/LeaderboardManager.h"

#include "engine/runtime/engine.h"
#include "online/platform_services.h"
#include "services/OnlineServices.h"
#include "shared/GameWorld.h"
#include "shared/StoredSettings.h"

namespace Quernfold::social {

namespace {

constexpr const char* kLeaderboardIdKey = "__LEADERBOARDID";

void log(const std::string& text) {
    if (engine::World* w = GameWorld::Find()) w->trace().log(text);
}

// The games service of this run; null in runs without platform services.
online::GamesService* games() {
    online::PlatformServices* s = OnlineServices::Find();
    return s ? &s->games() : nullptr;
}

}  // namespace

std::string LeaderboardManager::LEADERBOARDID() { return StoredSettings::GetString(kLeaderboardIdKey, ""); }

void LeaderboardManager::SetLEADERBOARDID(const std::string& value) {
    log("setting leaderboard id = " + value);
    StoredSettings::SetString(kLeaderboardIdKey, value);
    StoredSettings::Save();
}

void LeaderboardManager::Init() {
    online::GamesService* g = games();
    if (!g) return;
    g->setDebugLogging(true);
    g->activate();
    AuthAndroid();
}

void LeaderboardManager::AuthAndroid() {
    online::GamesService* g = games();
    if (!g) return log("AuthAndroid success = False");
    g->signIn([](bool success) { log(std::string("AuthAndroid success = ") + (success ? "True" : "False")); });
}

bool LeaderboardManager::IsInitialized() {
    online::GamesService* g = games();
    return g && g->isSignedIn();
}

// The gate of the reports: only while signed in; otherwise the value is
// dropped (not queued) and a sign-in starts instead.
void LeaderboardManager::ReportScore(std::int32_t score) {
    if (!IsInitialized()) return AuthAndroid();
    ReportScore(LEADERBOARDID(), score);
}

void LeaderboardManager::ReportScore(const std::string& leaderboardID, std::int32_t score) {
    if (!IsInitialized()) return AuthAndroid();
    games()->reportScore(static_cast<std::int64_t>(score), leaderboardID,
                         [](bool success) { log(success ? "Update Score Success" : "Update Score Fail"); });
}

void LeaderboardManager::ReportAchievement(const std::string& achievementID, float progress) {
    if (!IsInitialized()) return AuthAndroid();
    games()->reportProgress(achievementID, static_cast<double>(progress), [](bool success) {
        log(success ? "Report Achievement Success" : "Report Achievement Fail");
    });
}

void LeaderboardManager::ShowLeaderboardUI() {
    if (online::GamesService* g = games()) g->showLeaderboardUI();
}

void LeaderboardManager::ShowAchievementsUI() {
    if (!IsInitialized()) return AuthAndroid();
    games()->showAchievementsUI();
}

}  // namespace Quernfold::social
