// Advertising through the ad layer: log orders of the banner, loads that
// fail, shows that are not ready, failed opens, and a rewarded ad watched to
// the end, each driven by the scene's calls and read from the trace.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/assets.h"
#include "engine/runtime/engine.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "loopback_service.h"
#include "services_fixture.h"

namespace {

using online::ads::AdFormat;

const char* kAdsScene = R"([ { "name": "Ads", "components": [ { "class": "GoogleADSystem" } ] } ])";
// The scene's machine that shows a rewarded ad once it is ready.
const char* kShowWhenReady = R"([ { "name": "Rewarded", "initial": "Wait", "states": { "Wait": { "transitions": [
    { "on": "Rewarded_AD_Ready", "do": [ { "call": { "class": "GoogleADSystem", "operation": "ShowRewardedAd" } } ] } ] } } } ])";

class GoogleADSystemTest : public ServicesFixture {
protected:
    // The log lines (ordinary and error) that came after `from` lines.
    std::vector<std::string> logsSince(std::size_t from) const {
        std::vector<std::string> all;
        for (const std::string& line : logLines()) {
            std::istringstream words(line);
            std::string frame, time, kind, rest;
            words >> frame >> time >> kind;
            std::getline(words, rest);
            if (kind == "log" || kind == "error") all.push_back(kind + ":" + rest.substr(1));
        }
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                        all.end());
    }
    std::size_t logCount() const { return logsSince(0).size(); }
};

TEST_F(GoogleADSystemTest, NoAdRequestLeavesTheGameUntilTheSceneAsks) {
    startServices(kAdsScene);
    frames(120);
    EXPECT_EQ(services->ads().requestsSent(), 0u);
    EXPECT_TRUE(logsSince(0).empty());
    call("GoogleADSystem", "LoadRewardedAd");
    EXPECT_EQ(services->ads().requestsSent(), 1u);
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Ready"));
}

TEST_F(GoogleADSystemTest, BannerLogOrders) {
    startServices(kAdsScene);
    // LoadAd with no view: the new view receives two loads.
    call("GoogleADSystem", "LoadAd");
    EXPECT_EQ(logsSince(0), (std::vector<std::string>{"log:Creating banner view", "log:Banner view created.",
                                                      "log:Loading banner ad.", "log:Loading banner ad."}));
    // RequestBanner on a held view: the old view goes before the new exists.
    std::size_t mark = logCount();
    call("GoogleADSystem", "RequestBanner");
    EXPECT_EQ(logsSince(mark), (std::vector<std::string>{"log:Creating banner view", "log:Destroying banner view.",
                                                         "log:Banner view created.", "log:Loading banner ad."}));
    ASSERT_TRUE(runUntilLogged("log", "Banner view paid 1500 USD."));
    EXPECT_EQ(traced("log",
                     "Banner view loaded an ad with response : "
                     "{ AdId: house.banner.path, AdUnit: zigzag.banner.bottom, Format: banner }"),
              1);
    EXPECT_EQ(traced("log", "Banner view recorded an impression."), 1);
    // The banner is a full-width strip on the bottom edge of any window.
    engine::GameObject* banner = engine->scene().findObject("AdBanner");
    ASSERT_TRUE(banner);
    for (auto [w, h] : {std::pair{360.0f, 640.0f}, std::pair{1280.0f, 720.0f}}) {
        const auto rect = engine::screenRect(*banner, w, h);
        ASSERT_TRUE(rect);
        EXPECT_FLOAT_EQ(rect->x, 0);
        EXPECT_FLOAT_EQ(rect->width, w);
        EXPECT_FLOAT_EQ(rect->y + rect->height, h);
        EXPECT_LT(rect->height, h / 5);
    }
    call("GoogleADSystem", "HideBanner");
    EXPECT_FALSE(banner->activeSelf());
    call("GoogleADSystem", "ShowBanner");
    EXPECT_TRUE(banner->activeSelf());
    // Destroying twice: the second call does nothing and logs nothing.
    mark = logCount();
    call("GoogleADSystem", "DestroyBanner");
    call("GoogleADSystem", "DestroyBanner");
    EXPECT_EQ(logsSince(mark), (std::vector<std::string>{"log:Destroying banner view."}));
    frames(1);
    EXPECT_FALSE(engine->scene().findObject("AdBanner"));
    // The banner destroyed first had its load answered too, but its handlers
    // were gone: one loaded line for the live view only.
    EXPECT_EQ(traced("log", "Banner view recorded an impression."), 1);
}

TEST_F(GoogleADSystemTest, FailedLoadsAndShowsThatAreNotReady) {
    ads.formats[AdFormat::Interstitial].loadError = "No fill for zigzag.interstitial.levelend";
    ads.formats[AdFormat::Rewarded].loadError = "Network is unreachable";
    ads.formats[AdFormat::Banner].loadError = "Request timed out";
    startServices(kAdsScene);

    call("GoogleADSystem", "RequestInterstitial");
    call("GoogleADSystem", "ShowInterstitial");  // before the load completes
    EXPECT_EQ(traced("error", "Interstitial ad is not ready yet."), 1);
    ASSERT_TRUE(runUntilLogged("error",
                               "interstitial ad failed to load an ad with error : "
                               "No fill for zigzag.interstitial.levelend"));
    call("GoogleADSystem", "ShowInterstitial");  // the failed load left nothing held
    EXPECT_EQ(traced("error", "Interstitial ad is not ready yet."), 2);

    const std::size_t before = logCount();
    call("GoogleADSystem", "ShowRewardedAd");  // nothing held: no log line, only "Rewarded_AD_Failed"
    frames(2);
    EXPECT_EQ(logCount(), before);
    call("GoogleADSystem", "LoadRewardedAd");
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_NotReady"));
    EXPECT_EQ(traced("error", "Rewarded ad failed to load an ad with error : Network is unreachable"), 1);

    call("GoogleADSystem", "RequestBanner");
    ASSERT_TRUE(runUntilLogged("error", "Banner view failed to load an ad with error : Request timed out"));
    // Banner and interstitial failures send no scene event.
    EXPECT_EQ(lines("event"), (std::vector<std::string>{"Rewarded_AD_Failed", "Rewarded_AD_NotReady"}));
}

TEST_F(GoogleADSystemTest, HeldAdsThatCannotBeShownAndAdsThatFailToOpen) {
    ads.formats[AdFormat::Interstitial].canShow = false;
    ads.formats[AdFormat::Rewarded].openError = "The ad's content failed to play";
    startServices(kAdsScene);
    call("GoogleADSystem", "RequestInterstitial");
    call("GoogleADSystem", "LoadRewardedAd");
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Ready"));
    ASSERT_TRUE(runUntil([&] {
        return traced("log",
                      "Interstitial ad loaded with response : "
                      "{ AdId: house.interstitial.path, AdUnit: zigzag.interstitial.levelend, "
                      "Format: interstitial }") == 1;
    }));
    call("GoogleADSystem", "ShowInterstitial");
    EXPECT_EQ(traced("error", "Interstitial ad is not ready yet."), 1);

    call("GoogleADSystem", "ShowRewardedAd");
    ASSERT_TRUE(runUntilLogged("error",
                               "Rewarded ad failed to open full screen content with error : "
                               "The ad's content failed to play"));
    frames(5);
    // The failed open is told to the scene, so its machine loads again at once.
    EXPECT_EQ(lines("event"), (std::vector<std::string>{"Rewarded_AD_Ready", "Rewarded_AD_Failed"}));
    EXPECT_FALSE(engine->scene().findObject("AdRewarded"));
}

TEST_F(GoogleADSystemTest, AnInterstitialThatFailsToOpenTellsTheScene) {
    ads.formats[AdFormat::Interstitial].openError = "Fullscreen is already showing";
    startServices(kAdsScene);
    call("GoogleADSystem", "RequestInterstitial");
    ASSERT_TRUE(
        runUntil([&] { return !lines("log").empty() && lines("log").back().starts_with("Interstitial ad loaded"); }));
    call("GoogleADSystem", "ShowInterstitial");
    EXPECT_EQ(traced("log", "Showing interstitial ad."), 1);
    ASSERT_TRUE(runUntilLogged("event", "AD_Interstitial_Failed"));
    EXPECT_EQ(traced("error",
                     "Interstitial ad failed to open full screen content with error : "
                     "Fullscreen is already showing"),
              1);
}

// One full-screen ad at a time: an interstitial due while a rewarded ad is
// being watched does not open over it, and the rewarded ad plays on.
TEST_F(GoogleADSystemTest, AnInterstitialNeverOpensOverARewardedAdBeingWatched) {
    ads.countdownSeconds = 30;
    startServices(kAdsScene);
    call("GoogleADSystem", "LoadRewardedAd");
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Ready"));
    call("GoogleADSystem", "RequestInterstitial");
    ASSERT_TRUE(runUntil([&] {
        for (const std::string& l : lines("log"))
            if (l.starts_with("Interstitial ad loaded")) return true;
        return false;
    }));
    call("GoogleADSystem", "ShowRewardedAd");
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Opened"));
    call("GoogleADSystem", "ShowInterstitial");
    ASSERT_TRUE(runUntilLogged("event", "AD_Interstitial_Failed"));
    EXPECT_EQ(traced("error",
                     "Interstitial ad failed to open full screen content with error : "
                     "Fullscreen is already showing"),
              1);
    EXPECT_TRUE(engine->scene().findObject("AdRewarded"));
    EXPECT_FALSE(engine->scene().findObject("AdInterstitial"));
}

// The reward needs the countdown to end; events arrive once each, in order.
TEST_F(GoogleADSystemTest, ARewardedAdWatchedToTheEnd) {
    ads.formats[AdFormat::Rewarded].paidAmount = 1200;
    ads.formats[AdFormat::Rewarded].paidCurrency = "EUR";
    startServices(kAdsScene, kShowWhenReady);
    call("GoogleADSystem", "LoadRewardedAd");
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Opened"));
    engine::GameObject* overlay = engine->scene().findObject("AdRewarded");
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(runUntilLogged("event", "Reward_Player"));
    EXPECT_GE(engine->time(), 1.0);  // not before the countdown of one second of game time
    const engine::GameObject* countdown = engine->scene().findObject("AdCountdown");
    ASSERT_TRUE(countdown);
    EXPECT_EQ(countdown->getComponent<engine::Text>()->text, "Reward earned");
    // No prize set by the scene: the ad names the network's reward.
    const engine::GameObject* prize = engine->scene().findObject("AdPrize");
    ASSERT_TRUE(prize);
    EXPECT_EQ(prize->getComponent<engine::Text>()->text, "Your prize: 5 diamonds");
    engine->scene().findObject("AdClose")->getComponent<engine::Button>()->click();
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Closed"));
    frames(10);
    EXPECT_EQ(lines("event"), (std::vector<std::string>{"Rewarded_AD_Ready", "Rewarded_AD_Opened", "Reward_Player",
                                                        "Rewarded_AD_Closed"}));
    EXPECT_EQ(traced("log", "Rewarded ad rewarded the user. Type: diamonds, amount: 5."), 1);
    EXPECT_EQ(traced("log", "Rewarded ad paid 1200 EUR."), 1);
    EXPECT_EQ(traced("log", "Rewarded ad recorded an impression."), 1);
    EXPECT_FALSE(engine->scene().findObject("AdRewarded"));
    // Shown once: the held ad cannot be shown again until the next load.
    call("GoogleADSystem", "ShowRewardedAd");
    frames(10);
    EXPECT_EQ(traced("event", "Rewarded_AD_Opened"), 1);
}

TEST_F(GoogleADSystemTest, ARewardedAdClosedEarlyGrantsNothing) {
    ads.countdownSeconds = 30;
    startServices(kAdsScene, kShowWhenReady);
    call("GoogleADSystem", "LoadRewardedAd");
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Opened"));
    engine->scene().findObject("AdClose")->getComponent<engine::Button>()->click();
    ASSERT_TRUE(runUntilLogged("event", "Rewarded_AD_Closed"));
    frames(10);
    EXPECT_EQ(traced("event", "Reward_Player"), 0);
}

TEST_F(GoogleADSystemTest, AnInterstitialShownAndClosed) {
    startServices(kAdsScene);
    call("GoogleADSystem", "RequestInterstitial");
    ASSERT_TRUE(
        runUntil([&] { return !lines("log").empty() && lines("log").back().starts_with("Interstitial ad loaded"); }));
    call("GoogleADSystem", "ShowInterstitial");
    ASSERT_TRUE(runUntilLogged("log", "Interstitial ad full screen content opened."));
    engine->scene().findObject("AdCreative")->getComponent<engine::Button>()->click();
    ASSERT_TRUE(runUntilLogged("log", "Interstitial ad was clicked."));
    engine->scene().findObject("AdClose")->getComponent<engine::Button>()->click();
    ASSERT_TRUE(runUntilLogged("event", "AD_Interstitial_Closed"));
    EXPECT_EQ(traced("log", "Interstitial ad full screen content closed."), 1);
    EXPECT_EQ(traced("log", "Interstitial ad paid 1500 USD."), 1);
    EXPECT_TRUE(lines("error").empty());  // the house ad's link into the game opens nothing
}

// The overlay shows the creative's picture, fetched the way the creative
// came; a picture that does not load leaves the title and text, and one line.
TEST_F(GoogleADSystemTest, AnInterstitialShowsTheCreativesPictureOrItsTextAlone) {
    struct Case {
        const char* what;
        bool server, broken;
    };
    const Case cases[] = {{"embedded", false, false}, {"over HTTP", true, false}, {"broken picture", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<LoopbackService> server;
        if (c.server) server.emplace(root / (std::string(c.what) + ".sqlite"), false, 0, c.broken);
        servicesUrl = server ? std::optional<std::string>(server->url()) : std::nullopt;
        startServices(kAdsScene);
        call("GoogleADSystem", "RequestInterstitial");
        ASSERT_TRUE(runUntil(
            [&] { return !lines("log").empty() && lines("log").back().starts_with("Interstitial ad loaded"); }));
        call("GoogleADSystem", "ShowInterstitial");
        ASSERT_TRUE(runUntilLogged("log", "Interstitial ad full screen content opened."));
        const engine::Picture* picture =
            engine->scene().findObject("AdPicture")->getComponent<engine::Image>()->picture;
        EXPECT_EQ(engine->scene().findObject("AdTitle")->getComponent<engine::Text>()->text, "New paths every run");
        const std::string failed = "ads: the picture of house.interstitial.path did not load: ";
        const std::vector<std::string> logs = lines("log");
        const auto failures =
            std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.starts_with(failed); });
        if (c.broken) {
            EXPECT_EQ(picture, nullptr);
            EXPECT_EQ(failures, 1);
        } else {
            ASSERT_NE(picture, nullptr);
            ASSERT_TRUE(picture->pixels);
            EXPECT_EQ(picture->pixels->width, 540);
            EXPECT_EQ(picture->pixels->height, 960);
            EXPECT_EQ(failures, 0);
        }
        if (server) {
            EXPECT_EQ(server->requests("GET /v1/ads/house.interstitial.path/image"), 1);
        }
        stop();
        out.str("");
    }
}

}  // namespace
