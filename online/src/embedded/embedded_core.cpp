// The shared module of the service core in process: the service over its
// SQLite store and the house ads, opened by the game at its first call.
#include "embedded_core.h"

#include <service/ad_catalogue.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <system_error>

namespace online {

namespace {

class Core final : public EmbeddedCore {
public:
    explicit Core(std::unique_ptr<service::Service> service) : service_(std::move(service)) {}
    service::Reply handle(const service::Request& request) override { return service_->handle(request); }

private:
    std::unique_ptr<service::Service> service_;
};

engine::Result<std::unique_ptr<EmbeddedCore>> openCore(const EmbeddedCoreDesc& desc) {
    try {
        std::error_code ec;
        std::filesystem::create_directories(desc.dataDir, ec);
        auto store = std::make_unique<service::SqliteStore>((desc.dataDir / "service.sqlite").string());
        service::AdCatalogue catalogue;
        if (std::filesystem::exists(desc.catalogueFile)) {
            auto loaded = service::AdCatalogue::load(desc.catalogueFile.string());
            if (!loaded) return engine::Error{"house ads: " + loaded.error()};
            catalogue = std::move(*loaded);
        }
        // One player here: no write limit.
        return std::unique_ptr<EmbeddedCore>(std::make_unique<Core>(std::make_unique<service::Service>(
            std::move(store), std::move(catalogue),
            service::ServiceDesc{
                .writesPerSecond = 0, .log = nullptr, .replays = desc.replayCheck, .dayClock = desc.dayClock})));
    } catch (const std::exception& e) {
        return engine::Error{e.what()};
    }
}

}  // namespace

}  // namespace online

extern "C" __attribute__((visibility("default"))) const online::EmbeddedCoreModule* zigzag_embedded_core() {
    static const online::EmbeddedCoreModule module{.version = online::kEmbeddedCoreVersion, .open = &online::openCore};
    return &module;
}
