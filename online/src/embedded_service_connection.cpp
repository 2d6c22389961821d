// The service core in this process, on its SQLite file in the data folder.
// Calls run one at a time on a worker thread of their own, so the frame never
// waits for the store; answers are handed on from there.
#include <service/ad_catalogue.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>

#include "engine/core/result.h"
#include "online/platform_services.h"
#include "online/service_worker.h"

namespace online {

namespace {

class EmbeddedServiceConnection final : public ServiceConnection {
public:
    EmbeddedServiceConnection(std::filesystem::path dataDir, std::filesystem::path catalogueFile,
                              std::shared_ptr<const service::ReplayCheck> replayCheck,
                              std::function<std::int64_t()> clock)
        : dataDir_(std::move(dataDir)),
          catalogueFile_(std::move(catalogueFile)),
          replayCheck_(std::move(replayCheck)),
          clock_(std::move(clock)) {}
    // The worker is joined before the service goes.
    ~EmbeddedServiceConnection() override { worker_.reset(); }

    void send(service::Request request, ServiceDone done) override {
        worker_->schedule(0, [this, done = std::move(done), request = std::move(request)] {
            ServiceReply reply;
            try {
                engine::Result<service::Service*> s = open();
                if (!s) {
                    reply.error = s.error();
                    return done(std::move(reply));
                }
                service::Reply r = (*s)->handle(request);
                reply.status = r.status;
                reply.body = std::move(r.body);
                reply.bytes = std::move(r.bytes);
                if (r.retryAfterSeconds > 0) reply.retryAfterSeconds = r.retryAfterSeconds;
            } catch (const std::exception& e) {
                reply.status = 0;
                reply.error = e.what();
            }
            done(std::move(reply));
        });
    }

    std::string tokenKey() const override { return "__GamesServiceToken"; }
    std::string describe() const override { return "embedded"; }

private:
    // Worker thread: the store opens at the first call, so a run that never
    // uses the service leaves no file behind and start-up never waits for it.
    // A store that failed to open answers every later call with the same reason.
    engine::Result<service::Service*> open() {
        if (service_) return service_.get();
        if (!openError_.empty()) return engine::Error{openError_};
        try {
            std::error_code ec;
            std::filesystem::create_directories(dataDir_, ec);
            auto store = std::make_unique<service::SqliteStore>((dataDir_ / "service.sqlite").string());
            service::AdCatalogue catalogue;
            if (std::filesystem::exists(catalogueFile_)) {
                auto loaded = service::AdCatalogue::load(catalogueFile_.string());
                if (!loaded) throw std::runtime_error("house ads: " + loaded.error());
                catalogue = std::move(*loaded);
            }
            service_ = std::make_unique<service::Service>(
                std::move(store), std::move(catalogue),
                // One player here: no write limit.
                service::ServiceDesc{
                    .writesPerSecond = 0, .log = nullptr, .replays = replayCheck_, .dayClock = clock_});
        } catch (const std::exception& e) {
            openError_ = std::string("the embedded service cannot open its store: ") + e.what();
            return engine::Error{openError_};
        }
        return service_.get();
    }

    const std::filesystem::path dataDir_, catalogueFile_;
    const std::shared_ptr<const service::ReplayCheck> replayCheck_;
    const std::function<std::int64_t()> clock_;
    std::unique_ptr<service::Service> service_;  // worker thread only
    std::string openError_;                      // worker thread only
    std::unique_ptr<ServiceWorker> worker_ = std::make_unique<ServiceWorker>();
};

}  // namespace

std::unique_ptr<ServiceConnection> connectEmbeddedService(const std::filesystem::path& dataDir,
                                                          const std::filesystem::path& catalogueFile,
                                                          std::shared_ptr<const service::ReplayCheck> replayCheck,
                                                          std::function<std::int64_t()> clock) {
    return std::make_unique<EmbeddedServiceConnection>(dataDir, catalogueFile, std::move(replayCheck),
                                                       std::move(clock));
}

}  // namespace online
