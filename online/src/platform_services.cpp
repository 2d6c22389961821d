#include "online/platform_services.h"

#include <fstream>
#include <sstream>

#include "engine/runtime/engine.h"
#include "online/ad_overlay.h"
#include "online/service_screen.h"
#include "online/site_link.h"

namespace online {

using engine::Engine;
using engine::Registry;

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
    // The screens' templates are read now, so that showing one later reads no
    // file in a frame. An asset folder without them (tests) simply has none.
    for (const char* name :
         {"AdBanner", "AdInterstitial", "AdRewarded", "GamesServiceLeaderboard", "GamesServiceAchievements"})
        (void)engine.assets().findTemplate(name);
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
