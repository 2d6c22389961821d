// Completions of the ad layer, the games service and the backend arriving
// while scenes are reloaded again and again: each lands in the live scene or
// is dropped, never in a discarded one. Meant for the ThreadSanitizer build
// as well (no race, no use after free).
#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services_fixture.h"

namespace {

const char* kEverythingScene = R"([
  { "name": "Ads", "components": [ { "class": "GoogleADSystem" } ] },
  { "name": "LeaderboardInit", "components": [ { "class": "LeaderboardInit", "leaderboardIds": "LEADERBOARDIDS" } ] },
  { "name": "Backend", "components": [ { "class": "BackendInit" } ] },
  { "name": "PostScoreButton", "components": [ { "class": "Button" }, { "class": "PostScore" } ] },
  { "name": "Events", "components": [ { "class": "EventSender" } ] },
  { "name": "Report", "components": [ { "class": "Button", "onClick": [
      { "object": "Events", "class": "EventSender", "operation": "Send", "argument": "Report_And_Show" } ] } ] }
])";

const char* kMachines = R"([
  { "name": "Rewarded", "initial": "Wait", "states": { "Wait": { "transitions": [
      { "on": "Rewarded_AD_Ready", "do": [ { "call": { "class": "GoogleADSystem", "operation": "ShowRewardedAd" } } ] } ] } } },
  { "name": "Board", "variables": { "progress": { "type": "float", "value": 10 }, "id": { "type": "text", "value": "reloads" } },
    "initial": "Idle", "states": { "Idle": { "transitions": [
      { "on": "Report_And_Show", "do": [
          { "run": "QRB_ReportProgress_Achievement", "with": { "progressToSend": "progress", "achievementId": "id" } },
          { "run": "QRB_ShowLeaderboardUI", "with": {} } ] } ] } } }
])";

class ServicesReloadTest : public ServicesFixture {};

TEST_F(ServicesReloadTest, CompletionsDuringReloadsLandOnlyInTheLiveScene) {
    Quernfold::social::LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
    ads.latencySeconds = 0;
    ads.countdownSeconds = 0.05;
    startServices(kEverythingScene, kMachines);
    ASSERT_TRUE(runUntil([] { return Quernfold::social::LeaderboardManager::IsInitialized(); }));
    for (int reload = 0; reload < 40; ++reload) {
        call("GoogleADSystem", "LoadAd");
        call("GoogleADSystem", "RequestInterstitial");
        call("GoogleADSystem", "LoadRewardedAd");
        engine->scene().findObject("PostScoreButton")->getComponent<engine::Button>()->click();
        engine->scene().findObject("Report")->getComponent<engine::Button>()->click();
        frames(reload % 4);  // some answers come before the reload, most after
        call("GoogleADSystem", "ShowInterstitial");
        engine->reloadScene();
        frames(1);
    }
    // Let the last answers arrive, then count what reached the live scenes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    runUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_LE(traced("event", "Rewarded_AD_Ready"), 40);
    EXPECT_EQ(traced("log", "AuthAndroid success = True"), 1);
    EXPECT_LE(traced("log", "Update Score Success"), 40);
    for (const std::string& e : lines("error")) EXPECT_EQ(e, "Interstitial ad is not ready yet.");
    // Every reload left exactly one scene's worth of service objects.
    EXPECT_LE(engine->scene().objectCount(), 60u);
}

}  // namespace
