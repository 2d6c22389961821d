/*
 * Puts an ad's creative into widgets made from a template and turns what the player does there
 * into ad events. present() copies the ad's state under its lock, creates or reuses the overlay
 * object and fills it in. From then on the component counts down each frame, grants the reward at
 * zero and reports clicks and closing. Events leave through later(), so they reach the handlers
 * from the worker after the network's latency, while the widgets are touched directly.
 */
#include "online/ad_overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ad_state.h"
#include "engine/core/field_codec.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"

namespace online {

using engine::Engine;
using engine::GameObject;
using engine::Image;
using engine::ObjectRef;
using engine::Registry;
using engine::Result;
using engine::Template;
using engine::Text;
using engine::Vec3;

namespace ads {

namespace {

const char* templateName(AdFormat f) {
    switch (f) {
        case AdFormat::Banner:
            return "AdBanner";
        case AdFormat::Interstitial:
            return "AdInterstitial";
        case AdFormat::Rewarded:
            return "AdRewarded";
    }
    return "";
}

// The reward as the network reports it, in words: "5 diamonds".
std::string rewardWords(const Reward& reward) {
    // Written as a negated comparison so that a NaN amount is turned away along with zero and
    // negative ones.
    if (reward.type.empty() || !(reward.amount > 0)) return {};
    const double whole = std::floor(reward.amount);
    // The bound keeps the cast within long long. 5 gives "5", while 2.5 goes through the
    // floating-point form and gives "2.500000".
    std::string amount = whole == reward.amount && whole < 1e9 ? std::to_string(static_cast<long long>(whole))
                                                               : std::to_string(reward.amount);
    return amount + " " + reward.type;
}

}  // namespace

// Fills lines greedily, and the last line takes all that is left, however long. "Play the new
// level" at length 8 gives "Play the", "new", "level" with three lines, but "Play the", "new
// level" with two.
std::vector<std::string> wrapWords(const std::string& text, std::size_t lineLength, std::size_t lines) {
    std::vector<std::string> out;
    if (lines == 0) return out;
    std::size_t at = 0;
    while (at < text.size() && out.size() + 1 < lines) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        std::size_t end = at;  // the last word end that fits
        for (std::size_t i = at; i <= text.size(); ++i) {
            // Only a space or the end of the text closes a word, so the length is tested at word
            // ends alone.
            if (i != text.size() && text[i] != ' ') continue;
            if (i - at > lineLength && end > at) break;
            end = i;
            if (i - at > lineLength) break;  // one word longer than a line: alone on it
        }
        // With several spaces in a row each one counts as a word end, so the cut may fall after
        // some of them.
        std::size_t last = end;
        while (last > at && text[last - 1] == ' ') --last;
        out.push_back(text.substr(at, last - at));
        at = end;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t last = text.size();
    while (last > at && text[last - 1] == ' ') --last;
    if (at < last) out.push_back(text.substr(at, last - at));
    return out;
}

// Gives up quietly when the network is gone, no scene is loaded or the ad was destroyed while this
// call was waiting.
void present(const std::shared_ptr<AdState>& s) {
    SharedPtr net = s->net.lock();
    if (!net) return;
    Engine& e = net->engine;
    if (!e.hasScene()) return;
    std::optional<Creative> creative;
    bool visible = true;
    std::string prize;
    {
        // Everything needed is copied here, so the engine calls below run without the lock that
        // the worker also takes.
        std::lock_guard lock(s->mutex);
        if (s->destroyed) return;
        creative = s->creative;
        visible = s->visible;
        prize = s->prize;
    }
    GameObject* root = s->overlay.get();
    if (!root) {
        Result<const Template*> tpl = e.assets().findTemplate(templateName(s->format));
        if (!tpl) {
            e.trace().error("ads: " + tpl.error());
            return;
        }
        root = e.instantiate(**tpl, Vec3{});
        s->overlay = root->ref();
        // Runs only for a new overlay: attach() resets the countdown and the closed flag, which a
        // banner's refresh must not do.
        if (auto* overlay = root->getComponent<AdOverlay>())
            overlay->attach(s, s->format == AdFormat::Banner ? 0 : net->config.countdownSeconds);
    }
    // A template may leave a widget out; its text is then skipped.
    auto write = [&](const ObjectRef& ref, const std::string& text) {
        if (GameObject* o = ref.get())
            if (auto* t = o->getComponent<Text>()) t->text = text;
    };
    if (auto* overlay = root->getComponent<AdOverlay>(); overlay && creative) {
        write(overlay->title, creative->title);
        if (s->format == AdFormat::Rewarded) {
            // A prize named by the game goes before the creative's own reward.
            if (prize.empty()) prize = rewardWords(creative->reward);
            write(overlay->prize, prize.empty() ? "" : "Your prize: " + prize);
        }
        if (overlay->bodyMore.empty()) {
            write(overlay->body, creative->text);
        } else {
            // One line for the body and one for each extra widget: two extras make three lines.
            // The length is raised to at least 1 because a negative one would turn into a huge
            // unsigned number.
            const std::vector<std::string> lines =
                wrapWords(creative->text, static_cast<std::size_t>(std::max(overlay->lineLength, 1)),
                          overlay->bodyMore.size() + 1);
            // Widgets beyond the last line are emptied, or a shorter creative would leave old
            // words standing.
            for (std::size_t i = 0; i <= overlay->bodyMore.size(); ++i)
                write(i == 0 ? overlay->body : overlay->bodyMore[i - 1], i < lines.size() ? lines[i] : "");
        }
        GameObject* o = overlay->picture.get();
        if (Image* image = o ? o->getComponent<Image>() : nullptr; image && creative->picture)
            image->picture = e.assets().addPicture("ad:" + creative->id, creative->picture);
    }
    // Comes after the filling and uses the stored flag, so a banner hidden before its creative
    // arrived stays hidden.
    root->setActive(visible);
}

void removeOverlay(AdState& s) {
    SharedPtr net = s.net.lock();
    if (GameObject* o = s.overlay.get(); o && net) net->engine.destroy(*o);
    s.overlay = ObjectRef();
}

}  // namespace ads

using ads::AdFormat;
using ads::AdState;
using ads::Reward;
using ads::SharedPtr;

AdOverlay::~AdOverlay() {
    // Discarded by a reload or a removal while still open: the ad closes.
    if (!closed_ && state_ && state_->format != AdFormat::Banner) reportClosed();
}

// Needs a state. The flag is set even when the network is gone, so that Close followed by the
// destructor reports once.
void AdOverlay::reportClosed() {
    closed_ = true;
    SharedPtr net = state_->net.lock();
    if (!net) return;
    // The task holds the state and not the overlay, which may be destroyed before the latency is
    // over.
    std::shared_ptr<AdState> s = state_;
    // The reward, if earned, was scheduled before: it arrives first.
    ads::later(*net, [s] { s->emit([](AdState& a) { return a.screenEvents.closed; }); });
}

void AdOverlay::attach(std::shared_ptr<AdState> state, double countdownSeconds) {
    state_ = std::move(state);
    left_ = countdownSeconds;
    watched_ = false;
    closed_ = false;
    writeCountdown();
}

void AdOverlay::writeCountdown() {
    GameObject* o = countdown.get();
    Text* t = o ? o->getComponent<Text>() : nullptr;
    if (!t || !state_) return;
    const bool rewarded = state_->format == AdFormat::Rewarded;
    if (left_ > 0) {
        // Rounds up, so 4.2 seconds left reads "5 s". The tiny subtraction keeps a rounding error
        // just above 3 from showing as 4.
        const auto whole = static_cast<long>(std::ceil(left_ - 1e-9));
        t->text = (rewarded ? "Reward in " : "") + std::to_string(whole) + " s";
    } else {
        t->text = rewarded ? "Reward earned" : "";
    }
}

// Stops for good once the countdown has run out or the ad is closed, so the reward is scheduled at
// most once per overlay.
void AdOverlay::update() {
    if (!state_ || closed_ || state_->format == AdFormat::Banner || watched_) return;
    left_ -= world().deltaTime();
    if (left_ <= 0) {
        left_ = 0;
        watched_ = true;
        if (state_->format == AdFormat::Rewarded) {
            SharedPtr net = state_->net.lock();
            std::shared_ptr<AdState> s = state_;
            if (net)
                ads::later(*net, [s] {
                    Reward reward;
                    std::function<void(const Reward&)> handler;
                    {
                        std::lock_guard lock(s->mutex);
                        // Checked and set under one lock, so an ad grants its reward only once
                        // even if a second overlay was shown for it.
                        if (s->destroyed || s->rewarded || !s->creative) return;
                        s->rewarded = true;
                        reward = s->creative->reward;
                        handler = s->onReward;
                    }
                    // Called outside the lock, as the handler may use the ad again and the mutex
                    // is not recursive.
                    if (handler) handler(reward);
                });
        }
    }
    writeCountdown();
}

// Closing before the countdown ends forfeits the reward, since update() does nothing once the ad
// is closed.
void AdOverlay::Close() {
    if (closed_ || !state_ || state_->format == AdFormat::Banner) return;
    reportClosed();
    world().destroy(gameObject());
}

// The link opens at once, while the clicked event waits for the network's latency.
void AdOverlay::Click() {
    if (!state_) return;
    SharedPtr net = state_->net.lock();
    if (!net) return;
    std::string link;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->creative) link = state_->creative->link;
    }
    std::shared_ptr<AdState> s = state_;
    const bool banner = s->format == AdFormat::Banner;
    ads::later(*net, [s, banner] {
        if (banner)
            s->emit([](AdState& a) { return a.bannerEvents.clicked; });
        else
            s->emit([](AdState& a) { return a.screenEvents.clicked; });
    });
    // Web addresses open in the system's browser; the house ads' own links
    // into the game ("zigzag://...") lead nowhere yet and are left alone.
    if (link.starts_with("http://") || link.starts_with("https://")) net->engine.openLink(link);
}

// The run-time state, such as the time left and the closed flag, is not registered; attach() sets
// it.
void AdOverlay::registerClass(Registry& registry) {
    registry.add<AdOverlay>("AdOverlay")
        .field("title", &AdOverlay::title)
        .field("body", &AdOverlay::body)
        .field("bodyMore", &AdOverlay::bodyMore)
        .field("lineLength", &AdOverlay::lineLength)
        .field("countdown", &AdOverlay::countdown)
        .field("prize", &AdOverlay::prize)
        .field("picture", &AdOverlay::picture)
        .op("Close", &AdOverlay::Close)
        .op("Click", &AdOverlay::Click);
}

}  // namespace online
