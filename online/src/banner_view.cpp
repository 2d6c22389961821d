/*
 * The game's handle on a banner, which may load many times over its life. Calls change a state
 * shared with the worker and the overlay, each under its lock, and touch the scene only after
 * letting go. A loaded creative is posted to the main thread to be drawn, and the impression is
 * reported without waiting for that.
 */
#include "ad_state.h"
#include "engine/runtime/engine.h"
#include "online/ad_network.h"

namespace online::ads {

using engine::GameObject;

BannerView::~BannerView() { destroy(); }

void BannerView::setEvents(BannerEvents events) {
    std::lock_guard lock(state_->mutex);
    state_->bannerEvents = std::move(events);
}

void BannerView::load(AdRequest) {
    SharedPtr net = state_->net.lock();
    if (!net) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        // With two loads under way the numbers are 1 and 2; the answer to 1 then finds 2 and is
        // dropped without an event.
        generation = ++state_->loadGeneration;
    }
    std::shared_ptr<AdState> s = state_;
    fetchCreative(net, AdFormat::Banner,
                  [s, generation, raw = net.get()](std::optional<Creative> c, std::optional<AdError> e) {
                      {
                          std::lock_guard lock(s->mutex);
                          if (s->destroyed || generation != s->loadGeneration) return;
                          // A failed load keeps the earlier creative.
                          if (!e) s->creative = std::move(c);
                      }
                      if (e) return s->emit([](AdState& a) { return a.bannerEvents.loadFailed; }, *e);
                      s->emit([](AdState& a) { return a.bannerEvents.loaded; });
                      raw->engine.post([s] { present(s); });
                      reportImpression(*raw, s, true);
                  });
}

void BannerView::show() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        state_->visible = true;
    }
    // Before the first creative there may be no overlay; the flag is then enough, as present()
    // reads it.
    if (GameObject* o = state_->overlay.get()) o->setActive(true);
}

void BannerView::hide() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        state_->visible = false;
    }
    if (GameObject* o = state_->overlay.get()) o->setActive(false);
}

// May be called repeatedly. The flag is set first, so late answers find it and draw nothing.
void BannerView::destroy() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        state_->destroyed = true;
        state_->bannerEvents = {};
    }
    removeOverlay(*state_);
}

std::optional<ResponseInfo> BannerView::responseInfo() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->creative) return std::nullopt;
    return ResponseInfo{state_->creative->id, state_->unitId, "banner"};
}

}  // namespace online::ads
