// The platform's services for one run of the game: the link to the online
// service, the ad layer, the games service and the backend. Made by the
// application after the engine and destroyed before it (which joins every
// worker thread and drops completions not yet delivered). The application
// owns it and hands it to whoever needs it; ref() gives a reference that
// reads null once it is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <service/replay_check.hpp>
#include <string>

#include "online/ad_network.h"
#include "online/backend_sdk.h"
#include "online/games_service.h"
#include "online/service_connection.h"

namespace engine {
class Engine;
class Registry;
}  // namespace engine

namespace online {

struct PlatformServicesDesc {
    // --services URL; unset: the service core in this process, its SQLite
    // file in the data folder (the browser build: the page's own server).
    std::optional<std::string> servicesUrl{};
    // The site of the game's own pages where neither servicesUrl nor the
    // browser's page gives one (the application's "webAddress" setting);
    // empty: none.
    std::string webAddress{};
    ads::AdConfig ads{};               // --ads FILE, or the defaults
    std::string defaultLeaderboard{};  // the game's own board, shown by the leaderboard screen
    // The stored setting naming the board the game reports its scores to;
    // the leaderboard screen shows that board while it names one.
    std::string shownBoardSetting{};
    double requestTimeoutSeconds = 5;
    // How the service core in this process checks the replays of score
    // posts; null: it ranks no score.
    std::shared_ptr<const service::ReplayCheck> replayCheck{};
    // The clock (Unix seconds) that says which day the daily boards of the
    // service core in this process are on, called on its worker thread
    // (--epoch: the game's clock); empty: the system clock.
    std::function<std::int64_t()> dailyClock{};
};

class PlatformServices;

// A reference to the services that reads null once they are gone, for hooks
// that may outlive them.
class PlatformServicesRef {
public:
    PlatformServicesRef() = default;
    PlatformServices* get() const { return self_ ? *self_ : nullptr; }

private:
    friend class PlatformServices;
    explicit PlatformServicesRef(std::shared_ptr<PlatformServices* const> self) : self_(std::move(self)) {}
    std::shared_ptr<PlatformServices* const> self_;
};

class PlatformServices {
public:
    PlatformServices(engine::Engine& engine, PlatformServicesDesc desc);
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    PlatformServicesRef ref() const { return PlatformServicesRef(self_); }

    ServiceConnection* connection() { return connection_.get(); }
    ads::AdNetwork& ads() { return *ads_; }
    GamesService& games() { return *games_; }
    BackendSdk& backend() { return *backend_; }
    // The address the game's own pages are relative to (site_link.h): the
    // service's when it is a server, the browser's page, else the
    // application's setting; empty when there is none.
    const std::string& siteAddress() const { return siteAddress_; }

private:
    std::unique_ptr<ServiceConnection> connection_;  // first made, last gone
    std::unique_ptr<ads::AdNetwork> ads_;
    std::unique_ptr<GamesService> games_;
    std::unique_ptr<BackendSdk> backend_;
    std::string siteAddress_;
    std::shared_ptr<PlatformServices*> self_ = std::make_shared<PlatformServices*>(this);
};

// The service layers' own widgets (ad overlays, service screens).
void registerServiceComponents(engine::Registry& registry);

// The service core in this process, on a worker thread, with its SQLite file
// in `dataDir` and the house ads of `catalogueFile` (none when the file is
// missing). The store opens at the first call; when it cannot, every call
// answers status 0 with the reason. Null in builds without the core (web).
// `replayCheck` replays the runs of score posts (null: no score is ranked).
std::unique_ptr<ServiceConnection> connectEmbeddedService(const std::filesystem::path& dataDir,
                                                          const std::filesystem::path& catalogueFile,
                                                          std::shared_ptr<const service::ReplayCheck> replayCheck = {},
                                                          std::function<std::int64_t()> dailyClock = {});

}  // namespace online
