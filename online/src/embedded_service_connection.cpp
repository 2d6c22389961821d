// The service core in this process, on its SQLite file in the data folder.
// Calls run one at a time on a worker thread of their own, so the frame never
// waits for the store; answers are handed on from there.
#include <service/ad_catalogue.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>

#include "online/platform_services.h"
#include "online/service_worker.h"

namespace engine {

namespace {

class EmbeddedServiceConnection final : public ServiceConnection {
public:
    EmbeddedServiceConnection(std::filesystem::path dataDir, std::filesystem::path catalogueFile)
        : dataDir_(std::move(dataDir)), catalogueFile_(std::move(catalogueFile)) {}
    // The worker is joined before the service goes.
    ~EmbeddedServiceConnection() override { worker_.reset(); }

    void createPlayer(ServiceDone done) override {
        run(std::move(done), [](service::Service& s) { return s.createPlayer(std::nullopt); });
    }
    void me(std::string token, ServiceDone done) override {
        run(std::move(done), [token = std::move(token)](service::Service& s) { return s.me(token); });
    }
    void submitScore(std::string token, std::string board, std::int64_t score, ServiceDone done) override {
        run(std::move(done), [token = std::move(token), board = std::move(board), score](service::Service& s) {
            return s.submitScore(token, board, score);
        });
    }
    void top(std::string board, int limit, ServiceDone done) override {
        run(std::move(done), [board = std::move(board), limit](service::Service& s) { return s.top(board, limit); });
    }
    void around(std::string token, std::string board, int limit, ServiceDone done) override {
        run(std::move(done), [token = std::move(token), board = std::move(board), limit](service::Service& s) {
            return s.around(token, board, limit);
        });
    }
    void setProgress(std::string token, std::string achievement, std::int64_t progress, ServiceDone done) override {
        run(std::move(done), [token = std::move(token), achievement = std::move(achievement),
                              progress](service::Service& s) { return s.setProgress(token, achievement, progress); });
    }
    void achievements(std::string token, ServiceDone done) override {
        run(std::move(done), [token = std::move(token)](service::Service& s) { return s.achievements(token); });
    }
    void ad(std::string format, ServiceDone done) override {
        run(std::move(done), [format = std::move(format)](service::Service& s) { return s.ad(format); });
    }
    void adImage(std::string adId, ServiceDone done) override {
        run(std::move(done), [adId = std::move(adId)](service::Service& s) { return s.adImage(adId); });
    }
    void adEvent(std::string adId, std::string kind, ServiceDone done) override {
        run(std::move(done),
            [adId = std::move(adId), kind = std::move(kind)](service::Service& s) { return s.adEvent(adId, kind); });
    }
    void health(ServiceDone done) override {
        run(std::move(done), [](service::Service& s) { return s.health(); });
    }

    std::string tokenKey() const override { return "__GamesServiceToken"; }
    std::string describe() const override { return "embedded"; }

private:
    // Worker thread: the store opens at the first call, so a run that never
    // uses the service leaves no file behind and start-up never waits for it.
    service::Service* open(std::string& error) {
        if (service_) return service_.get();
        if (!openError_.empty()) {
            error = openError_;
            return nullptr;
        }
        try {
            std::error_code ec;
            std::filesystem::create_directories(dataDir_, ec);
            auto store = std::make_unique<service::SqliteStore>((dataDir_ / "service.sqlite").string());
            service::AdCatalogue catalogue;
            if (std::filesystem::exists(catalogueFile_)) {
                std::string why;
                auto loaded = service::AdCatalogue::load(catalogueFile_.string(), why);
                if (!loaded) throw std::runtime_error("house ads: " + why);
                catalogue = std::move(*loaded);
            }
            service_ = std::make_unique<service::Service>(
                std::move(store), std::move(catalogue),
                service::ServiceDesc{.writesPerSecond = 0, .log = nullptr});  // one player here: no write limit
        } catch (const std::exception& e) {
            openError_ = std::string("the embedded service cannot open its store: ") + e.what();
            error = openError_;
        }
        return service_.get();
    }

    template <class Call>
    void run(ServiceDone done, Call call) {
        worker_->schedule(0, [this, done = std::move(done), call = std::move(call)] {
            ServiceReply reply;
            try {
                service::Service* s = open(reply.error);
                if (!s) return done(std::move(reply));
                service::Reply r = call(*s);
                reply.status = r.status;
                reply.body = std::move(r.body);
                reply.bytes = std::move(r.bytes);
            } catch (const std::exception& e) {
                reply.status = 0;
                reply.error = e.what();
            }
            done(std::move(reply));
        });
    }

    const std::filesystem::path dataDir_, catalogueFile_;
    std::unique_ptr<service::Service> service_;  // worker thread only
    std::string openError_;                      // worker thread only
    std::unique_ptr<ServiceWorker> worker_ = std::make_unique<ServiceWorker>();
};

}  // namespace

std::unique_ptr<ServiceConnection> connectEmbeddedService(const std::filesystem::path& dataDir,
                                                          const std::filesystem::path& catalogueFile) {
    return std::make_unique<EmbeddedServiceConnection>(dataDir, catalogueFile);
}

}  // namespace engine
