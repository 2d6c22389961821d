#include "online/platform_services.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/runtime/engine.h"
#include "online/ad_overlay.h"
#include "online/service_screen.h"
#include "online/site_link.h"

namespace online {

using engine::Engine;
using engine::Registry;

namespace {

constexpr const char* kScreenTemplates[] = {"AdBanner", "AdInterstitial", "AdRewarded", "GamesServiceLeaderboard",
                                            "GamesServiceAchievements"};

// Reads the screen template `next` in this frame and posts the one after it
// to the next frame. The work lives in the engine's queue, which goes with
// the engine.
void readScreenTemplates(engine::Engine& engine, std::size_t next) {
    if (next >= std::size(kScreenTemplates)) return;
    engine.post([&engine, next] {
        (void)engine.assets().findTemplate(kScreenTemplates[next]);
        readScreenTemplates(engine, next + 1);
    });
}

}  // namespace

PlatformServices::PlatformServices(Engine& engine, PlatformServicesDesc desc) {
    const std::string page = pageAddress();
    siteAddress_ = desc.servicesUrl ? *desc.servicesUrl : !page.empty() ? page : desc.webAddress;
    if (desc.servicesUrl) {
        connection_ = connectHttpService(engine.platform(), *desc.servicesUrl, desc.requestTimeoutSeconds);
    } else {
        connection_ = connectEmbeddedService(engine.settings().filePath().parent_path(),
                                             engine.assets().root() / "ads" / "catalogue.json", desc.replayCheck,
                                             desc.dailyClock);
        // A build without the core in process (the browser's) talks to the
        // server that served it, by addresses relative to its page.
        if (!connection_) connection_ = connectHttpService(engine.platform(), "", desc.requestTimeoutSeconds);
    }
    ads_ = std::make_unique<ads::AdNetwork>(engine, connection_.get(), std::move(desc.ads));
    games_ = std::make_unique<GamesService>(engine, connection_.get(), std::move(desc.defaultLeaderboard));
    games_->setShownBoardSetting(std::move(desc.shownBoardSetting));
    // The words of the screens; an asset folder without them (tests) shows ids.
    if (std::ifstream words(engine.assets().root() / "settings" / "GamesServiceWords.json"); words) {
        std::ostringstream text;
        text << words.rdbuf();
        games_->setScreenWords(ScreenWords::fromText(text.str()));
    }
    backend_ = std::make_unique<BackendSdk>(engine, connection_.get(), engine.settings().filePath().parent_path());
    // The screens' templates are read one a frame from the second frame on:
    // the first frame waits for none of them (on a phone they are a third of
    // the templates read at start), and showing one later reads no file in a
    // frame. A template that does not read is reported when its screen opens;
    // an asset folder without them (tests) simply has none.
    engine.post([&engine] { readScreenTemplates(engine, 0); });
}

PlatformServices::~PlatformServices() {
    *self_ = nullptr;
    backend_.reset();
    games_.reset();
    ads_.reset();
    connection_.reset();
}

void registerServiceComponents(Registry& registry) {
    AdOverlay::registerClass(registry);
    ServiceScreen::registerClass(registry);
}

}  // namespace online
