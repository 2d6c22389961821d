// Inner state of one ad object, shared by the handle the game holds, the
// layer's worker and the overlay on screen. Private to the ad layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core/assets.h"
#include "engine/core/object.h"
#include "online/ad_network.h"
#include "online/service_worker.h"

namespace online {

using engine::Engine;
using engine::ObjectRef;
using engine::PixelImage;

class ServiceConnection;

namespace ads {

struct Creative {
    std::string id, title, text, link;
    std::string image;                            // the picture's path on the server; may be empty
    std::shared_ptr<const PixelImage> picture{};  // decoded; null when it has none or it failed to load
    Reward reward{"coins", 10};
};

// What the network shares with its ad objects and its worker; lives as long
// as the longest of them.
struct AdNetwork::Shared {
    Shared(Engine& e, ServiceConnection* c, AdConfig cfg) : engine(e), connection(c), config(std::move(cfg)) {}
    Engine& engine;
    ServiceConnection* connection;
    const AdConfig config;
    std::atomic<std::uint64_t> requests{0};
    // The full-screen ad on screen, if any (main thread only): one at a time.
    std::weak_ptr<struct AdState> onScreen;
    ServiceWorker worker;  // last member: joined first, while the rest still exists

    const FormatBehaviour& behaviour(AdFormat f) const { return config.formats.at(f); }
};

struct AdState {
    AdState(std::weak_ptr<AdNetwork::Shared> n, AdFormat f, std::string unit)
        : net(std::move(n)), format(f), unitId(std::move(unit)) {}

    const std::weak_ptr<AdNetwork::Shared> net;
    const AdFormat format;
    const std::string unitId;

    mutable std::mutex mutex;  // guards everything below
    BannerEvents bannerEvents;
    FullScreenEvents screenEvents;
    std::function<void(const Reward&)> onReward;
    std::optional<Creative> creative;
    std::uint64_t loadGeneration = 0;  // a banner may load again; older answers are stale
    bool destroyed = false;
    bool visible = true;  // banner: shown unless hidden
    bool opened = false;  // full-screen: shown once
    bool rewarded = false;
    std::string prize;  // rewarded: what the game grants, as the overlay names it

    ObjectRef overlay;  // main thread only

    // Runs `fire` with the handler picked under the lock, unless destroyed.
    template <class Pick, class... Args>
    void emit(Pick pick, const Args&... args) {
        std::function<void(const Args&...)> handler;
        {
            std::lock_guard lock(mutex);
            if (destroyed) return;
            handler = pick(*this);
        }
        if (handler) handler(args...);
    }
};

using SharedPtr = std::shared_ptr<AdNetwork::Shared>;

// ad_network.cpp. Main thread: `task` runs on the worker after the network's
// latency, and whatever it hands to the main thread reaches the game as one
// answer.
void later(AdNetwork::Shared& net, std::function<void()> task);
// ad_network.cpp. Worker: after an impression, the network reports what it paid.
void reportImpression(AdNetwork::Shared& net, const std::shared_ptr<AdState>& s, bool banner);

// creative_fetch.cpp. Main thread: one ad request goes out; `done` gets the
// creative or the error, on the worker.
void fetchCreative(const SharedPtr& net, AdFormat format,
                   std::function<void(std::optional<Creative>, std::optional<AdError>)> done);

// ad_overlay.cpp. Main thread: puts the ad's widgets on screen (or updates the banner's).
void present(const std::shared_ptr<AdState>& s);
// ad_overlay.cpp. Main thread: takes them off.
void removeOverlay(AdState& s);

}  // namespace ads
}  // namespace online
