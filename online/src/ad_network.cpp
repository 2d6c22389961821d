#include "online/ad_network.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ad_state.h"
#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/net/http_client.h"
#include "engine/render/picture_decode.h"
#include "online/ad_overlay.h"
#include "online/service_connection.h"
#include "engine/ui/widgets.h"

namespace engine::ads {

namespace {

using nlohmann::json;
using SharedPtr = std::shared_ptr<AdNetwork::Shared>;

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

std::optional<Creative> readCreative(const json& j) {
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return std::nullopt;
    Creative c;
    c.id = j["id"].get<std::string>();
    auto text = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
    c.title = text("title");
    c.text = text("text");
    c.link = text("link");
    c.image = text("image");
    if (j.contains("reward") && j["reward"].is_object()) {
        const json& r = j["reward"];
        if (r.contains("type") && r["type"].is_string()) c.reward.type = r["type"].get<std::string>();
        if (r.contains("amount") && r["amount"].is_number()) c.reward.amount = r["amount"].get<double>();
    }
    return c;
}

// Main thread: puts the ad's widgets on screen (or updates the banner's).
void present(const std::shared_ptr<AdState>& s) {
    SharedPtr net = s->net.lock();
    if (!net) return;
    Engine& e = net->engine;
    if (!e.hasScene()) return;
    std::optional<Creative> creative;
    bool visible = true;
    {
        std::lock_guard lock(s->mutex);
        if (s->destroyed) return;
        creative = s->creative;
        visible = s->visible;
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
        if (auto* overlay = root->getComponent<AdOverlay>())
            overlay->attach(s, s->format == AdFormat::Banner ? 0 : net->config.countdownSeconds);
    }
    auto write = [&](const ObjectRef& ref, const std::string& text) {
        if (GameObject* o = ref.get())
            if (auto* t = o->getComponent<Text>()) t->text = text;
    };
    if (auto* overlay = root->getComponent<AdOverlay>(); overlay && creative) {
        write(overlay->title, creative->title);
        write(overlay->body, creative->text);
        GameObject* o = overlay->picture.get();
        if (Image* image = o ? o->getComponent<Image>() : nullptr; image && creative->picture)
            image->picture = e.assets().addPicture("ad:" + creative->id, creative->picture);
    }
    root->setActive(visible);
}

void removeOverlay(AdState& s) {
    SharedPtr net = s.net.lock();
    if (GameObject* o = s.overlay.get(); o && net) net->engine.destroy(*o);
    s.overlay = ObjectRef();
}

// Worker: after an impression, the network reports what it paid.
void reportImpression(AdNetwork::Shared& net, const std::shared_ptr<AdState>& s, bool banner) {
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

// Main thread: `task` runs on the worker after the network's latency, and
// whatever it hands to the main thread reaches the game as one answer.
void later(AdNetwork::Shared& net, std::function<void()> task) {
    Ticket ticket = net.engine.expectAnswer(net.config.latencySeconds);
    net.worker.schedule(net.config.latencySeconds, [ticket = std::move(ticket), task = std::move(task)] {
        DeliveryScope scope(ticket);
        task();
    });
}

// Main thread: one ad request goes out; `done` gets the creative or the error, on the worker.
void fetchCreative(const SharedPtr& net, AdFormat format,
                   std::function<void(std::optional<Creative>, std::optional<AdError>)> done) {
    ++net->requests;
    const FormatBehaviour& b = net->behaviour(format);
    if (b.loadError) {
        later(*net, [done = std::move(done), error = *b.loadError] { done(std::nullopt, AdError{error}); });
        return;
    }
    if (!net->connection) {
        later(*net, [done = std::move(done)] { done(std::nullopt, AdError{"No ad service"}); });
        return;
    }
    std::weak_ptr<AdNetwork::Shared> weak = net;
    const double latency = net->config.latencySeconds;
    Ticket ticket = net->engine.expectAnswer(latency);
    net->connection->ad(formatName(format), [weak, latency, ticket = std::move(ticket),
                                             done = std::move(done)](ServiceReply reply) mutable {
        SharedPtr n = weak.lock();
        if (!n) return;
        // `note`: a line for the log, in the same answer.
        auto answer = [weak, latency, ticket = std::move(ticket), done = std::move(done)](
                          std::optional<Creative> c, std::optional<AdError> e, std::string note = {}) mutable {
            SharedPtr alive = weak.lock();
            if (!alive) return;
            alive->worker.schedule(
                latency, [ticket = std::move(ticket), done = std::move(done), c = std::move(c), e = std::move(e),
                          note = std::move(note), &engine = alive->engine]() mutable {
                    DeliveryScope scope(ticket);
                    if (!note.empty()) engine.post([&engine, note] { engine.trace().log(note); });
                    done(std::move(c), std::move(e));
                });
        };
        if (reply.status == 204) return answer(std::nullopt, AdError{"No fill"});
        if (reply.status == 0) return answer(std::nullopt, AdError{"Network error: " + reply.error});
        if (reply.status != 200)
            return answer(std::nullopt, AdError{"Ad server error " + std::to_string(reply.status)});
        std::optional<Creative> c = readCreative(reply.body);
        if (!c) return answer(std::nullopt, AdError{"Invalid response from the ad server"});
        if (c->image.empty()) return answer(std::move(c), std::nullopt);
        // The picture comes the same way as the creative; without it the
        // ad still shows its title and text.
        const std::string id = c->id;
        n->connection->adImage(id, [weak, c = std::move(*c), answer = std::move(answer)](ServiceReply image) mutable {
            if (weak.expired()) return;
            std::string why;
            if (image.status == 200) {
                if (Result<PixelImage> pixels = decodePicture(image.bytes))
                    c.picture = std::make_shared<const PixelImage>(std::move(*pixels));
                else
                    why = pixels.error();
            } else {
                why = image.status == 0 ? image.error : "the ad server answered " + std::to_string(image.status);
            }
            std::string note = why.empty() ? "" : "ads: the picture of " + c.id + " did not load: " + why;
            answer(std::move(c), std::nullopt, std::move(note));
        });
    });
}

template <class Ad>
void loadFullScreen(const SharedPtr& net, AdFormat format, std::string unitId, LoadHandler<Ad> done) {
    auto state = std::make_shared<AdState>(net, format, std::move(unitId));
    fetchCreative(net, format, [state, done = std::move(done)](std::optional<Creative> c, std::optional<AdError> e) {
        if (e) return done(nullptr, std::move(e));
        {
            std::lock_guard lock(state->mutex);
            state->creative = std::move(c);
        }
        done(std::make_shared<Ad>(state), std::nullopt);
    });
}

FormatBehaviour readBehaviour(const json& j, const std::string& at, std::string& error) {
    FormatBehaviour b;
    if (!j.is_object()) {
        error = at + ": expected an object";
        return b;
    }
    for (auto& [key, value] : j.items()) {
        if (key == "loadError" && value.is_string())
            b.loadError = value.get<std::string>();
        else if (key == "openError" && value.is_string())
            b.openError = value.get<std::string>();
        else if (key == "canShow" && value.is_boolean())
            b.canShow = value.get<bool>();
        else if (key == "paid" && value.is_object() && value.contains("amount") &&
                 value["amount"].is_number_integer() && value.contains("currency") && value["currency"].is_string() &&
                 value.size() == 2) {
            b.paidAmount = value["amount"].get<std::int64_t>();
            b.paidCurrency = value["currency"].get<std::string>();
        } else {
            error = at + ": bad or unknown field '" + key + "'";
            return b;
        }
    }
    return b;
}

}  // namespace

const char* formatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
    }
    return "";
}

std::string ResponseInfo::text() const {
    return "{ AdId: " + adId + ", AdUnit: " + unitId + ", Format: " + format + " }";
}

Result<AdConfig> readAdConfig(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{file + ": cannot read the file"};
    std::stringstream text;
    text << in.rdbuf();
    const json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) return Error{file + ": not valid JSON"};
    if (!j.is_object()) return Error{file + ": expected an object"};
    AdConfig config;
    for (auto& [key, value] : j.items()) {
        std::string error;
        if (key == "latency" && value.is_number() && value.get<double>() >= 0 && value.get<double>() <= 60) {
            config.latencySeconds = value.get<double>();
        } else if (key == "countdown" && value.is_number() && value.get<double>() >= 0 && value.get<double>() <= 600) {
            config.countdownSeconds = value.get<double>();
        } else if (key == "banner" || key == "interstitial" || key == "rewarded") {
            const AdFormat f = key == "banner"         ? AdFormat::Banner
                               : key == "interstitial" ? AdFormat::Interstitial
                                                       : AdFormat::Rewarded;
            config.formats[f] = readBehaviour(value, file + ": " + key, error);
        } else {
            error = file + ": bad or unknown field '" + key + "'";
        }
        if (!error.empty()) return Error{error};
    }
    return config;
}

// ---- banner view ----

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
        generation = ++state_->loadGeneration;
    }
    std::shared_ptr<AdState> s = state_;
    fetchCreative(net, AdFormat::Banner,
                  [s, generation, raw = net.get()](std::optional<Creative> c, std::optional<AdError> e) {
                      {
                          std::lock_guard lock(s->mutex);
                          if (s->destroyed || generation != s->loadGeneration) return;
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

// ---- full-screen ads ----

FullScreenAd::~FullScreenAd() { destroy(); }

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
        std::lock_guard lock(state_->mutex);
        if (state_->destroyed) return;
        already = state_->opened || !state_->creative;
        state_->opened = true;
        state_->onReward = std::move(onReward);
    }
    std::shared_ptr<AdState> s = state_;
    if (already || b.openError) {
        const AdError error{b.openError.value_or(already ? "The ad was already shown or is not loaded" : "")};
        later(*net, [s, error] { s->emit([](AdState& a) { return a.screenEvents.failedToOpen; }, error); });
        return;
    }
    present(s);
    later(*net, [s, raw = net.get()] {
        s->emit([](AdState& a) { return a.screenEvents.opened; });
        reportImpression(*raw, s, false);
    });
}

// ---- the network ----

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

std::uint64_t AdNetwork::requestsSent() const { return shared_->requests.load(); }
const AdConfig& AdNetwork::config() const { return shared_->config; }

}  // namespace engine::ads

// ---- the overlay ----

namespace engine {

using ads::AdFormat;
using ads::AdState;
using ads::Reward;
using SharedPtr = std::shared_ptr<ads::AdNetwork::Shared>;

AdOverlay::~AdOverlay() {
    // Discarded by a reload or a removal while still open: the ad closes.
    if (!closed_ && state_ && state_->format != AdFormat::Banner) reportClosed();
}

void AdOverlay::reportClosed() {
    closed_ = true;
    SharedPtr net = state_->net.lock();
    if (!net) return;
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
        const auto whole = static_cast<long>(std::ceil(left_ - 1e-9));
        t->text = (rewarded ? "Reward in " : "") + std::to_string(whole) + " s";
    } else {
        t->text = rewarded ? "Reward earned" : "";
    }
}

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
                        if (s->destroyed || s->rewarded || !s->creative) return;
                        s->rewarded = true;
                        reward = s->creative->reward;
                        handler = s->onReward;
                    }
                    if (handler) handler(reward);
                });
        }
    }
    writeCountdown();
}

void AdOverlay::Close() {
    if (closed_ || !state_ || state_->format == AdFormat::Banner) return;
    reportClosed();
    world().destroy(gameObject());
}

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

void AdOverlay::registerClass(Registry& registry) {
    registry.add<AdOverlay>("AdOverlay")
        .field("title", &AdOverlay::title)
        .field("body", &AdOverlay::body)
        .field("countdown", &AdOverlay::countdown)
        .field("picture", &AdOverlay::picture)
        .op("Close", &AdOverlay::Close)
        .op("Click", &AdOverlay::Click);
}

}  // namespace engine
