/*
 * Makes and loads ads, and times and reports the network's answers. Full-screen loads share one
 * template: it builds the ad's state, asks for a creative and wraps the state in a handle once one
 * arrives. A banner starts as a handle without content and loads when asked. All of this works on
 * one shared block of engine, settings and worker, which the ads hold only weakly.
 */
#include "online/ad_network.h"

#include "ad_state.h"
#include "engine/runtime/engine.h"

namespace online::ads {

using engine::DeliveryScope;
using engine::Engine;
using engine::Ticket;

namespace {

template <class Ad>
void loadFullScreen(const SharedPtr& net, AdFormat format, std::string unitId, LoadHandler<Ad> done) {
    auto state = std::make_shared<AdState>(net, format, std::move(unitId));
    fetchCreative(net, format, [state, done = std::move(done)](std::optional<Creative> c, std::optional<AdError> e) {
        // On failure no ad object is made: the handler gets null and the error.
        if (e) return done(nullptr, std::move(e));
        {
            std::lock_guard lock(state->mutex);
            state->creative = std::move(c);
        }
        done(std::make_shared<Ad>(state), std::nullopt);
    });
}

}  // namespace

void reportImpression(AdNetwork::Shared& net, const std::shared_ptr<AdState>& s, bool banner) {
    // behaviour() looks the format up with at(), which throws when the settings have no entry for
    // it.
    const FormatBehaviour& b = net.behaviour(s->format);
    const AdValue value{b.paidAmount, b.paidCurrency};
    if (banner) {
        s->emit([](AdState& a) { return a.bannerEvents.impression; });
        s->emit([](AdState& a) { return a.bannerEvents.paid; }, value);
    } else {
        s->emit([](AdState& a) { return a.screenEvents.impression; });
        s->emit([](AdState& a) { return a.screenEvents.paid; }, value);
    }
}

void later(AdNetwork::Shared& net, std::function<void()> task) {
    // Taken before scheduling, so the engine expects the answer from the moment of the call; the
    // scope below ties whatever the task posts to this ticket.
    Ticket ticket = net.engine.expectAnswer(net.config.latencySeconds);
    net.worker.schedule(net.config.latencySeconds, [ticket = std::move(ticket), task = std::move(task)] {
        DeliveryScope scope(ticket);
        task();
    });
}

AdNetwork::AdNetwork(Engine& engine, ServiceConnection* connection, AdConfig config)
    : shared_(std::make_shared<Shared>(engine, connection, std::move(config))) {}

AdNetwork::~AdNetwork() = default;

void AdNetwork::initialize(std::function<void()> done) {
    later(*shared_, [done = std::move(done)] {
        if (done) done();
    });
}

std::unique_ptr<BannerView> AdNetwork::createBanner(std::string unitId, AdSize, AdPosition) {
    return std::make_unique<BannerView>(std::make_shared<AdState>(shared_, AdFormat::Banner, std::move(unitId)));
}

void AdNetwork::loadInterstitial(std::string unitId, AdRequest, LoadHandler<InterstitialAd> done) {
    loadFullScreen<InterstitialAd>(shared_, AdFormat::Interstitial, std::move(unitId), std::move(done));
}

void AdNetwork::loadRewarded(std::string unitId, AdRequest, LoadHandler<RewardedAd> done) {
    loadFullScreen<RewardedAd>(shared_, AdFormat::Rewarded, std::move(unitId), std::move(done));
}

// Failed loads count too, as the counter goes up before the outcome is known.
std::uint64_t AdNetwork::requestsSent() const { return shared_->requests.load(); }
const AdConfig& AdNetwork::config() const { return shared_->config; }

}  // namespace online::ads
