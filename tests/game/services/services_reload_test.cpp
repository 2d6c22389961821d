// Completions of the ad layer, the games service and the backend arriving
// while scenes are reloaded again and again: each lands in the live scene or
// is dropped, never in a discarded one. Meant for the ThreadSanitizer build
// as well (no race, no use after free).
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services_fixture.h"

namespace {

const char* kEverythingScene = R"([
  { "name": "Ads", "components": [ { "class": "GoogleADSystem" } ] },
  { "name": "Reactions", "components": [ { "class": "SceneReactions" } ] },
  { "name": "LeaderboardInit", "components": [ { "class": "LeaderboardInit", "leaderboardIds": "LEADERBOARDIDS" } ] },
  { "name": "Backend", "components": [ { "class": "BackendInit" } ] },
  { "name": "PostScoreButton", "components": [ { "class": "Button" }, { "class": "PostScore" } ] },
  { "name": "Achievement", "components": [
      { "class": "QRB_ReportProgress_Achievement", "progressToSend": 10, "achievementId": "reloads" },
      { "class": "QRB_ShowLeaderboardUI" } ] }
])";

const char* kShowWhenReady = R"([
  { "event": "Rewarded_AD_Ready", "actions": [
      { "call": { "object": "Ads", "class": "GoogleADSystem", "operation": "ShowRewardedAd" } } ] }
])";

class ServicesReloadTest : public ServicesFixture {};

TEST_F(ServicesReloadTest, CompletionsDuringReloadsLandOnlyInTheLiveScene) {
    Quernfold::social::LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
    ads.latencySeconds = 0;
    ads.countdownSeconds = 0.05;
    startServices(kEverythingScene, kShowWhenReady);
    ASSERT_TRUE(runUntil([] { return Quernfold::social::LeaderboardManager::IsInitialized(); }));
    for (int reload = 0; reload < 40; ++reload) {
        call("GoogleADSystem", "LoadAd");
        call("GoogleADSystem", "RequestInterstitial");
        call("GoogleADSystem", "LoadRewardedAd");
        engine->scene().findObject("PostScoreButton")->getComponent<engine::Button>()->click();
        call("QRB_ReportProgress_Achievement", "OnEnter");
        call("QRB_ShowLeaderboardUI", "OnEnter");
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
