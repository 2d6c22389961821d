/*
 * Turns the scene's requests into calls on the ad layer, and the layer's callbacks into log lines
 * and scene events. For each format a request drops the ad held before and asks for a new one,
 * which gets its handlers as soon as it is stored. The banner is made at once and then loaded,
 * while interstitial and rewarded ads arrive through a load callback, so they can be shown only
 * after that callback has run. Without platform services the requests do nothing.
 */
#include "services/GoogleADSystem.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "engine/core/field_codec.h"
#include "engine/runtime/engine.h"
#include "online/platform_services.h"
#include "services/MainThread.h"
#include "services/OnlineServices.h"
#include "shared/SceneEvents.h"
#include "shared/SettingsAssets.h"

using namespace online::ads;

namespace {

// " : " + the text form, or nothing when there is no such object.
template <class T>
std::string appended(const std::optional<T>& object) {
    // Adds no separator of its own: the callers' texts already end in " : ", and with no object
    // the log line simply stops there.
    return object ? object->text() : std::string();
}

// A double in its shortest round-trip text form ("10", "0.5").
std::string doubleText(double value) {
    // Not every standard library has to_chars for doubles (the browser's has not).
    char buffer[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

std::string paidText(const AdValue& v) { return std::to_string(v.amount) + " " + v.currencyCode; }

}  // namespace

GoogleADSystem::GoogleADSystem()
    : _adUnitIdBanner(settingsAssetString("AdUnits", "banner", "")),
      _adUnitIdInterstitial(settingsAssetString("AdUnits", "interstitial", "")),
      _adUnitIdRewarded(settingsAssetString("AdUnits", "rewarded", "")) {}

// Written out because the banner is held by a unique_ptr, which cannot be copied. Members not
// named here, the ads and the prize text, start empty, so two components never share an ad object.
GoogleADSystem::GoogleADSystem(const GoogleADSystem& other)
    : engine::Component(other),
      _adUnitIdBanner(other._adUnitIdBanner),
      _adUnitIdInterstitial(other._adUnitIdInterstitial),
      _adUnitIdRewarded(other._adUnitIdRewarded) {}

// Looked up on each call instead of being stored, and null when there are no platform services.
// Callers must test the result before using it.
AdNetwork* GoogleADSystem::network() {
    online::PlatformServices* services = OnlineServices::Find();
    return services ? &services->ads() : nullptr;
}

void GoogleADSystem::log(const std::string& text) { world().trace().log(text); }
void GoogleADSystem::logError(const std::string& text) { world().trace().error(text); }

void GoogleADSystem::start() {
    AdNetwork* ads = network();
    if (!ads) return;        // an engine made without platform services (tests, benchmarks)
    ads->initialize([] {});  // nothing waits for it
}

void GoogleADSystem::RequestBanner() {
    AdNetwork* ads = network();
    if (!ads) return;
    log("Creating banner view");
    // The old banner is destroyed through the layer first. Assigning over the pointer would only
    // free the object without calling its destroy.
    if (_bannerView) DestroyBanner();
    _bannerView = ads->createBanner(_adUnitIdBanner, AdSize::smartBanner(), AdPosition::Bottom);
    // The handlers are set before LoadAd, so that the outcome of the first load already finds them
    // in place.
    ListenToAdEvents();
    log("Banner view created.");
    LoadAd();
}

void GoogleADSystem::LoadAd() {
    if (!_bannerView) {
        RequestBanner();
        // Still empty when there are no platform services, since RequestBanner then returns before
        // it creates anything.
        if (!_bannerView) return;
    }
    AdRequest request;
    log("Loading banner ad.");
    _bannerView->load(request);
}

void GoogleADSystem::ShowBanner() {
    if (_bannerView) _bannerView->show();
    log("BANNER SHOW");
}

void GoogleADSystem::HideBanner() {
    if (_bannerView) _bannerView->hide();
    log("BANNER HIDE");
}

void GoogleADSystem::DestroyBanner() {
    if (!_bannerView) return;
    log("Destroying banner view.");
    // The layer is told to destroy the banner while the object still exists; reset then frees it
    // and leaves the pointer empty, which the other banner methods test for.
    _bannerView->destroy();
    _bannerView.reset();
}

std::function<void()> GoogleADSystem::logOnMainThread(const char* line) {
    // The lambda keeps the bare pointer, not a copy of the text, so the line must outlive the
    // handler. String literals do; the c_str() of a temporary string would not.
    return onMainThread(this, [line](GoogleADSystem& self) { self.log(line); });
}

std::function<void(const AdValue&)> GoogleADSystem::paidOnMainThread(const char* what) {
    // The name is held as a pointer here too, so pass a literal.
    return onMainThread(this, [what](GoogleADSystem& self, const AdValue& v) {
        self.log(std::string(what) + " paid " + paidText(v) + ".");
    });
}

void GoogleADSystem::ListenToAdEvents() {
    BannerEvents events;
    events.loaded = onMainThread(this, [](GoogleADSystem& self) {
        self.log("Banner view loaded an ad with response : " +
                 (self._bannerView ? appended(self._bannerView->responseInfo()) : std::string()));
    });
    events.loadFailed = onMainThread(this, [](GoogleADSystem& self, const AdError& error) {
        self.logError("Banner view failed to load an ad with error : " + error.text());
    });
    events.paid = paidOnMainThread("Banner view");
    events.impression = logOnMainThread("Banner view recorded an impression.");
    events.clicked = logOnMainThread("Banner view was clicked.");
    events.opened = logOnMainThread("Banner view full screen content opened.");
    events.closed = logOnMainThread("Banner view full screen content closed.");
    _bannerView->setEvents(std::move(events));
}

void GoogleADSystem::RequestInterstitial() {
    AdNetwork* ads = network();
    if (!ads) return;
    // The previous ad goes before the new load begins. Until that load succeeds no interstitial is
    // held, and ShowInterstitial reports that none is ready.
    if (_interstitialAd) {
        _interstitialAd->destroy();
        _interstitialAd.reset();
    }
    log("Loading the interstitial ad.");
    AdRequest request;
    ads->loadInterstitial(
        _adUnitIdInterstitial, request,
        onMainThread(this, [](GoogleADSystem& self, const std::shared_ptr<InterstitialAd>& ad,
                              const std::optional<AdError>& error) { self.onInterstitialLoaded(ad, error); }));
}

void GoogleADSystem::onInterstitialLoaded(std::shared_ptr<InterstitialAd> ad, std::optional<AdError> error) {
    // A missing ad and a reported error both count as failure, and an ad that comes with an error
    // is not kept. When the ad is missing without an error, the logged reason is empty.
    if (!ad || error) {
        logError("interstitial ad failed to load an ad with error : " + appended(error));
        return;
    }
    log("Interstitial ad loaded with response : " + appended(ad->responseInfo()));
    // The response is logged before this move because `ad` is null afterwards; from here on the ad
    // is reached through the member.
    _interstitialAd = std::move(ad);
    RegisterEventHandlers(*_interstitialAd);
}

void GoogleADSystem::ShowInterstitial() {
    if (_interstitialAd && _interstitialAd->canShow()) {
        log("Showing interstitial ad.");
        _interstitialAd->show();
    } else {
        logError("Interstitial ad is not ready yet.");
    }
}

// Of these events the scene hears two, the closing and the failure to open, and a shown ad's
// outcome reaches it through them. The rest go to the log.
void GoogleADSystem::RegisterEventHandlers(InterstitialAd& interstitialAd) {
    FullScreenEvents events;
    events.paid = paidOnMainThread("Interstitial ad");
    events.impression = logOnMainThread("Interstitial ad recorded an impression.");
    events.clicked = logOnMainThread("Interstitial ad was clicked.");
    events.opened = logOnMainThread("Interstitial ad full screen content opened.");
    events.closed = onMainThread(this, [](GoogleADSystem& self) {
        self.log("Interstitial ad full screen content closed.");
        SceneEvents::Broadcast("AD_Interstitial_Closed");
    });
    events.failedToOpen = onMainThread(this, [](GoogleADSystem& self, const AdError& error) {
        self.logError("Interstitial ad failed to open full screen content with error : " + error.text());
        SceneEvents::Broadcast("AD_Interstitial_Failed");
    });
    interstitialAd.setEvents(std::move(events));
}

void GoogleADSystem::LoadRewardedAd() {
    AdNetwork* ads = network();
    if (!ads) return;
    // As with the interstitial, the held ad is given up before its replacement is known, so a
    // failed load leaves no rewarded ad to show.
    if (_rewardedAd) {
        _rewardedAd->destroy();
        _rewardedAd.reset();
    }
    log("Loading the rewarded ad.");
    AdRequest request;
    ads->loadRewarded(
        _adUnitIdRewarded, request,
        onMainThread(this, [](GoogleADSystem& self, const std::shared_ptr<RewardedAd>& ad,
                              const std::optional<AdError>& error) { self.onRewardedLoaded(ad, error); }));
}

void GoogleADSystem::onRewardedLoaded(std::shared_ptr<RewardedAd> ad, std::optional<AdError> error) {
    if (!ad || error) {
        logError("Rewarded ad failed to load an ad with error : " + appended(error));
        // Tells the scene that this load brought nothing; a later attempt has to come from a new
        // LoadRewardedAd call, as nothing here tries again.
        SceneEvents::Broadcast("Rewarded_AD_NotReady");
        return;
    }
    log("Rewarded ad loaded with response : " + appended(ad->responseInfo()));
    _rewardedAd = std::move(ad);
    RegisterEventHandlers(*_rewardedAd);
    // Sent last, so that a listener that answers by showing the ad finds it stored and its
    // handlers set.
    SceneEvents::Broadcast("Rewarded_AD_Ready");
}

void GoogleADSystem::ShowRewardedAd() {
    if (!_rewardedAd || !_rewardedAd->canShow()) {
        // Nothing will open: the machines hear it at once instead of waiting.
        SceneEvents::Broadcast("Rewarded_AD_Failed");
        return;
    }
    // Must come before show, because the ad names the prize while it plays. The text is not
    // cleared afterwards, so it also applies to later ads until SetRewardPrize changes it.
    _rewardedAd->setPrize(rewardPrize_);
    _rewardedAd->show(onMainThread(this, [](GoogleADSystem& self, const Reward& reward) {
        self.log("Rewarded ad rewarded the user. Type: " + reward.type + ", amount: " + doubleText(reward.amount) +
                 ".");
        // The one place that sends Reward_Player: closing the ad does not grant anything by
        // itself. The network's type and amount go to the log only, so what the player receives is
        // up to whoever handles the event.
        SceneEvents::Broadcast("Reward_Player");
    }));
}

void GoogleADSystem::SetRewardPrize(const std::string& prize) { rewardPrize_ = prize; }

// Unlike the interstitial, a rewarded ad also announces its opening to the scene.
void GoogleADSystem::RegisterEventHandlers(RewardedAd& ad) {
    FullScreenEvents events;
    events.paid = paidOnMainThread("Rewarded ad");
    events.impression = logOnMainThread("Rewarded ad recorded an impression.");
    events.clicked = logOnMainThread("Rewarded ad was clicked.");
    events.opened = onMainThread(this, [](GoogleADSystem& self) {
        self.log("Rewarded ad full screen content opened.");
        SceneEvents::Broadcast("Rewarded_AD_Opened");
    });
    events.closed = onMainThread(this, [](GoogleADSystem& self) {
        self.log("Rewarded ad full screen content closed.");
        SceneEvents::Broadcast("Rewarded_AD_Closed");
    });
    events.failedToOpen = onMainThread(this, [](GoogleADSystem& self, const AdError& error) {
        self.logError("Rewarded ad failed to open full screen content with error : " + error.text());
        // The same event that ShowRewardedAd sends when no ad can be shown, so the scene handles
        // both failures in one way.
        SceneEvents::Broadcast("Rewarded_AD_Failed");
    });
    ad.setEvents(std::move(events));
}

// Makes the requests callable by name. No fields are registered, as the ad unit ids come from the
// settings asset, and the load callbacks stay internal.
void GoogleADSystem::registerClass(engine::Registry& registry) {
    registry.add<GoogleADSystem>("GoogleADSystem")
        .op("RequestBanner", &GoogleADSystem::RequestBanner)
        .op("LoadAd", &GoogleADSystem::LoadAd)
        .op("ShowBanner", &GoogleADSystem::ShowBanner)
        .op("HideBanner", &GoogleADSystem::HideBanner)
        .op("DestroyBanner", &GoogleADSystem::DestroyBanner)
        .op("RequestInterstitial", &GoogleADSystem::RequestInterstitial)
        .op("ShowInterstitial", &GoogleADSystem::ShowInterstitial)
        .op("LoadRewardedAd", &GoogleADSystem::LoadRewardedAd)
        .op("ShowRewardedAd", &GoogleADSystem::ShowRewardedAd)
        .op("SetRewardPrize", &GoogleADSystem::SetRewardPrize);
}
