// Advertising: banner, interstitial and rewarded ads through the platform's
// ad layer. At start-up it only initialises the layer; the scene (its
// reactions, buttons and scripts) asks for every load, show, hide and
// destroy. Full-screen outcomes go to the scene as scene events; every ad
// event is written to the log. Holds at most one ad object per format.
//
// The layer calls the handlers on its worker thread; each handler is handed
// to the main thread (onMainThread) before it reads or writes anything.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/registry.h"
#include "online/ad_network.h"

class GoogleADSystem : public engine::Component {
public:
    // The ad unit ids are read from the settings asset settings/AdUnits.json
    // when the component is made.
    GoogleADSystem();
    // A copy (from a template) has the same ad unit ids and no ad objects.
    GoogleADSystem(const GoogleADSystem& other);

    void start() override;

    void RequestBanner();
    void LoadAd();
    void ShowBanner();
    void HideBanner();
    void DestroyBanner();
    void RequestInterstitial();
    void ShowInterstitial();
    void LoadRewardedAd();
    void ShowRewardedAd();
    // What the scene grants for the next rewarded ad it shows, in the
    // player's words ("5 diamonds", "full hearts"): the ad names it while it
    // plays. Empty: the ad names the network's reward.
    void SetRewardPrize(const std::string& prize);

    static void registerClass(engine::Registry& registry);

private:
    void ListenToAdEvents();
    void RegisterEventHandlers(online::ads::InterstitialAd& interstitialAd);
    void RegisterEventHandlers(online::ads::RewardedAd& ad);
    void onInterstitialLoaded(std::shared_ptr<online::ads::InterstitialAd> ad,
                              std::optional<online::ads::AdError> error);
    void onRewardedLoaded(std::shared_ptr<online::ads::RewardedAd> ad, std::optional<online::ads::AdError> error);
    online::ads::AdNetwork* network();
    void log(const std::string& text);
    void logError(const std::string& text);
    // Handlers that only log, on the main thread: one handler type for all of
    // them (each type is a pair of function objects in the program).
    std::function<void()> logOnMainThread(const char* line);
    std::function<void(const online::ads::AdValue&)> paidOnMainThread(const char* what);

    std::string _adUnitIdBanner;
    std::string _adUnitIdInterstitial;
    std::string _adUnitIdRewarded;
    std::unique_ptr<online::ads::BannerView> _bannerView;
    std::shared_ptr<online::ads::InterstitialAd> _interstitialAd;
    std::shared_ptr<online::ads::RewardedAd> _rewardedAd;
    std::string rewardPrize_;
};
