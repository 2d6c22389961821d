/*
 * Takes a full-screen ad from loaded to shown to destroyed. Handlers and flags live in a shared
 * AdState guarded by its mutex, while the network is held weakly, so canShow() and open() give up
 * quietly once it is gone. open() first claims the ad under the lock, then either reports a
 * failure or presents the ad and announces it; both events are handed to later().
 */
#include "ad_state.h"
#include "online/ad_network.h"

namespace online::ads {

FullScreenAd::~FullScreenAd() { destroy(); }

void RewardedAd::setPrize(std::string prize) {
    std::lock_guard lock(state_->mutex);
    state_->prize = std::move(prize);
}

void FullScreenAd::setEvents(FullScreenEvents events) {
    std::lock_guard lock(state_->mutex);
    state_->screenEvents = std::move(events);
}

bool FullScreenAd::canShow() const {
    SharedPtr net = state_->net.lock();
    if (!net) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->destroyed && !state_->opened && state_->creative && net->behaviour(state_->format).canShow;
}

void FullScreenAd::destroy() {
    {
        // A second call returns here, so an explicit destroy() followed by the destructor does the
        // work once.
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        state_->destroyed = true;
        state_->screenEvents = {};
        state_->onReward = nullptr;
    }
    removeOverlay(*state_);
}

std::optional<ResponseInfo> FullScreenAd::responseInfo() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->creative) return std::nullopt;
    return ResponseInfo{state_->creative->id, state_->unitId, formatName(state_->format)};
}

void FullScreenAd::open(std::function<void(const Reward&)> onReward) {
    SharedPtr net = state_->net.lock();
    if (!net) return;
    const FormatBehaviour& b = net->behaviour(state_->format);
    bool already = false;
    {
        // Reading and setting `opened` under one lock lets just one of two competing open() calls
        // reach present().
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        already = state_->opened || !state_->creative;
        state_->opened = true;
        state_->onReward = std::move(onReward);
    }
    std::shared_ptr<AdState> s = state_;
    // One full-screen ad at a time: another one still on screen (a rewarded
    // ad being watched) keeps this one from opening over it.
    std::shared_ptr<AdState> showing = net->onScreen.lock();
    const bool covered = !already && showing && showing != s && showing->overlay.get();
    if (already || b.openError || covered) {
        // Being covered comes first, then the format's own openError; the "already shown" text is
        // used when neither applies.
        const AdError error{covered ? std::string("Fullscreen is already showing")
                                    : b.openError.value_or(already ? "The ad was already shown or is not loaded" : "")};
        later(*net, [s, error] { s->emit([](AdState& a) { return a.screenEvents.failedToOpen; }, error); });
        return;
    }
    present(s);
    // The next ad's open() finds this one here and counts as covered while the overlay exists.
    net->onScreen = s;
    later(*net, [s, raw = net.get()] {
        s->emit([](AdState& a) { return a.screenEvents.opened; });
        reportImpression(*raw, s, false);
    });
}

}  // namespace online::ads
