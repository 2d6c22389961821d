/*
 * Passes the game's reports and screen requests to the games service, which is looked up anew on
 * each call, so runs without services need no special setup. Reports and the achievements screen
 * pass through IsInitialized first; when it is false, AuthAndroid starts a sign-in instead. A
 * score's replay comes from ReplayFor, a daily score's from the caller. The callbacks capture
 * nothing and only log.
 */
#include "services/leaderboard/LeaderboardManager.h"

#include "engine/runtime/engine.h"
#include "online/platform_services.h"
#include "replay/replay_format.h"
#include "run/ReplayShelf.h"
#include "services/OnlineServices.h"
#include "shared/GameWorld.h"
#include "shared/StoredSettings.h"

namespace Quernfold::social {

namespace {

constexpr const char* kLeaderboardIdKey = "__LEADERBOARDID";

// Uses Find and not Get, so a result that arrives when no world is bound is dropped without an
// assertion.
void log(const std::string& text) {
    if (engine::World* w = GameWorld::Find()) w->trace().log(text);
}

// The games service of this run; null in runs without platform services.
online::GamesService* games() {
    online::PlatformServices* s = OnlineServices::Find();
    return s ? &s->games() : nullptr;
}

}  // namespace

// Replaceable at run time. An empty function counts as having no replay for any score.
LeaderboardManager::ReplaySource LeaderboardManager::ReplayFor = &LeaderboardManager::KeptReplayFor;

std::optional<std::string> LeaderboardManager::KeptReplayFor(const std::string&, std::int32_t score) {
    // Score n stands for level n - 1, so 2 is the lowest score with a level behind it: 1 would ask
    // for level 0.
    if (score < 2) return std::nullopt;
    // For score 5 this asks for the best run of level 4; a kept run that was not won gives no
    // replay.
    const auto best = ReplayShelf::Best(score - 1);
    if (!best || !best->won) return std::nullopt;
    const std::vector<std::uint8_t> bytes = replay::encodeReplay(*best);
    // The string is only a container for bytes: it may hold zeros, so its length counts and it
    // must not be treated as C text.
    return std::string(bytes.begin(), bytes.end());
}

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
    // Without services the attempt is logged as failed, the same text a refused sign-in gives.
    if (!g) return log("AuthAndroid success = False");
    g->signIn([](bool success) { log(std::string("AuthAndroid success = ") + (success ? "True" : "False")); });
}

bool LeaderboardManager::IsInitialized() {
    online::GamesService* g = games();
    return g && g->isSignedIn();
}

// The gate of the reports: only while signed in; otherwise a sign-in starts
// instead. A score is not lost to it: it is kept with its replay and posted
// after the sign-in (an achievement's progress is dropped).
void LeaderboardManager::ReportScore(std::int32_t score) { ReportScore(LEADERBOARDID(), score); }

void LeaderboardManager::ReportScore(const std::string& leaderboardID, std::int32_t score) {
    // Looked up before the sign-in check because both paths need it: signed out it is kept with
    // the score, signed in it is sent.
    auto replay = ReplayFor ? ReplayFor(leaderboardID, score) : std::nullopt;
    online::GamesService* g = games();
    // Past this block g is not null, since IsInitialized is true only when there is a service.
    if (!IsInitialized()) {
        if (g && replay) g->keepScore(score, leaderboardID, *replay);
        return AuthAndroid();
    }
    if (!replay) {
        log("GamesService: score " + std::to_string(score) + " to '" + leaderboardID + "': no replay reaches it");
        return log("Update Score Fail");
    }
    g->reportScore(static_cast<std::int64_t>(score), leaderboardID, std::move(*replay),
                   [](bool success) { log(success ? "Update Score Success" : "Update Score Fail"); });
}

void LeaderboardManager::ReportDailyScore(const std::string& date, std::int32_t score, const std::string& replay) {
    online::GamesService* g = games();
    if (!IsInitialized()) {
        // No replay lookup here: the caller's replay is kept or sent as it is.
        if (g) g->keepDailyScore(score, date, replay);
        return AuthAndroid();
    }
    g->reportDailyScore(static_cast<std::int64_t>(score), date, replay,
                        [](bool success) { log(success ? "Update Score Success" : "Update Score Fail"); });
}

void LeaderboardManager::ReportAchievement(const std::string& achievementID, float progress) {
    if (!IsInitialized()) return AuthAndroid();
    // games() needs no null check after the gate above.
    games()->reportProgress(achievementID, static_cast<double>(progress), [](bool success) {
        log(success ? "Report Achievement Success" : "Report Achievement Fail");
    });
}

void LeaderboardManager::ShowLeaderboardUI() {
    // Has no sign-in gate, unlike the achievements screen; without services it does nothing.
    if (online::GamesService* g = games()) g->showLeaderboardUI();
}

void LeaderboardManager::ShowAchievementsUI() {
    if (!IsInitialized()) return AuthAndroid();
    games()->showAchievementsUI();
}

}  // namespace Quernfold::social
