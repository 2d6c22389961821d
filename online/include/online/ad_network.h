// The advertising layer: banner, interstitial and rewarded ads, served from
// the house ads of the game's own service and drawn by the engine as widget
// trees (templates "AdBanner", "AdInterstitial", "AdRewarded").
//
// It behaves like a mobile ad network: loads and every ad event complete
// later (after `latencySeconds` of real time) on the layer's worker thread,
// never on the caller's; handlers that touch the scene must hand themselves
// to the main thread (Engine::post). The ad objects may be destroyed at any
// time; events of a destroyed ad are never delivered.
//
// Threads: every public operation is called on the main thread; handlers are
// called on the worker thread, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/result.h"

namespace engine {
class Engine;
}  // namespace engine

namespace online {

class ServiceConnection;
class ServiceWorker;

namespace ads {

enum class AdFormat { Banner, Interstitial, Rewarded };
const char* formatName(AdFormat format);

// What a test configuration (--ads FILE) makes the network do, per format.
struct FormatBehaviour {
    std::optional<std::string> loadError;  // loads fail with this text
    bool canShow = true;                   // false: "can it be shown" answers no
    std::optional<std::string> openError;  // showing fails to open with this text
    std::int64_t paidAmount = 1500;        // paid value reported after each impression
    std::string paidCurrency = "USD";
};

struct AdConfig {
    double latencySeconds = 0.25;  // real time before each completion and event
    double countdownSeconds = 5;   // full-screen ads: time to watch to the end (game time)
    std::map<AdFormat, FormatBehaviour> formats{
        {AdFormat::Banner, {}}, {AdFormat::Interstitial, {}}, {AdFormat::Rewarded, {}}};
};

// Reads a configuration file:
//   { "latency": 0.05, "countdown": 3,
//     "rewarded": { "loadError": "No fill", "canShow": false, "openError": "...",
//                   "paid": { "amount": 1200, "currency": "EUR" } }, "banner": {...} }
// Returns the configuration or one error line naming the file and the field.
engine::Result<AdConfig> readAdConfig(const std::string& file);

struct AdRequest {};  // one per load; carries nothing

struct AdError {
    std::string message;
    const std::string& text() const { return message; }
};

struct AdValue {
    std::int64_t amount = 0;  // as the network reports it (micros of the currency)
    std::string currencyCode;
};

struct Reward {
    std::string type;
    double amount = 0;
};

// Where an ad came from, for logs.
struct ResponseInfo {
    std::string adId, unitId, format;
    std::string text() const;
};

// Full width of the screen, height chosen for the device.
struct AdSize {
    bool fullWidth = true;
    static AdSize smartBanner() { return {}; }
};
enum class AdPosition { Bottom, Top };

struct BannerEvents {
    std::function<void()> loaded;
    std::function<void(const AdError&)> loadFailed;
    std::function<void(const AdValue&)> paid;
    std::function<void()> impression;
    std::function<void()> clicked;
    std::function<void()> opened;
    std::function<void()> closed;
};

struct FullScreenEvents {
    std::function<void(const AdValue&)> paid;
    std::function<void()> impression;
    std::function<void()> clicked;
    std::function<void()> opened;
    std::function<void()> closed;
    std::function<void(const AdError&)> failedToOpen;
};

struct AdState;  // shared with the worker and the overlay

class BannerView {
public:
    explicit BannerView(std::shared_ptr<AdState> state) : state_(std::move(state)) {}
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    void setEvents(BannerEvents events);
    void load(AdRequest request);
    void show();
    void hide();
    void destroy();
    std::optional<ResponseInfo> responseInfo() const;

private:
    std::shared_ptr<AdState> state_;
};

class FullScreenAd {
public:
    explicit FullScreenAd(std::shared_ptr<AdState> state) : state_(std::move(state)) {}
    virtual ~FullScreenAd();
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    void setEvents(FullScreenEvents events);
    bool canShow() const;
    void destroy();
    std::optional<ResponseInfo> responseInfo() const;

protected:
    void open(std::function<void(const Reward&)> onReward);
    std::shared_ptr<AdState> state_;
};

class InterstitialAd final : public FullScreenAd {
public:
    using FullScreenAd::FullScreenAd;
    void show() { open(nullptr); }
};

class RewardedAd final : public FullScreenAd {
public:
    using FullScreenAd::FullScreenAd;
    // `onReward` runs on the worker when the ad was watched to the end.
    void show(std::function<void(const Reward&)> onReward) { open(std::move(onReward)); }
    // What the game grants for watching this ad, in the player's words
    // ("5 diamonds"): the overlay names it. Empty: the reward the network
    // reports is named instead. Set before show.
    void setPrize(std::string prize);
};

template <class Ad>
using LoadHandler = std::function<void(std::shared_ptr<Ad>, std::optional<AdError>)>;

class AdNetwork {
public:
    // `connection` serves the creatives (house ads); null: every load fails.
    AdNetwork(engine::Engine& engine, ServiceConnection* connection, AdConfig config);
    ~AdNetwork();
    AdNetwork(const AdNetwork&) = delete;
    AdNetwork& operator=(const AdNetwork&) = delete;

    // Completes on the worker; loads do not wait for it.
    void initialize(std::function<void()> done);
    std::unique_ptr<BannerView> createBanner(std::string unitId, AdSize size, AdPosition position);
    void loadInterstitial(std::string unitId, AdRequest request, LoadHandler<InterstitialAd> done);
    void loadRewarded(std::string unitId, AdRequest request, LoadHandler<RewardedAd> done);

    // Ad requests that went out to the network since start (any thread).
    std::uint64_t requestsSent() const;
    const AdConfig& config() const;

    struct Shared;  // what the ad objects and the worker reach

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace ads
}  // namespace online
