// The game's online service on a loopback port inside the test process: the
// real service core on a SQLite file and its real HTTP routes, with every
// request's path counted. `unhealthy` makes the health check answer 503,
// after `healthDelayMs`; `brokenPictures` makes every ad picture a file that
// is no picture. Score posts carry test replays (text_replays.hpp).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>
#include <string>
#include <thread>

#include "api_routes.hpp"
#include "server/support/text_replays.hpp"

class LoopbackService {
public:
    // `port` 0: any free one.
    explicit LoopbackService(const std::filesystem::path& dbFile, bool unhealthy = false, int healthDelayMs = 0,
                             bool brokenPictures = false, int port = 0) {
        auto catalogue = service::AdCatalogue::load(std::string(ZIGZAG_ASSET_DIR) + "/ads/catalogue.json");
        service_ = std::make_unique<service::Service>(std::make_unique<service::SqliteStore>(dbFile.string()),
                                                      catalogue ? *catalogue : service::AdCatalogue{},
                                                      service::ServiceDesc{.replays = testing_support::textReplayCheck()});
        if (unhealthy)
            http_.Get("/v1/health", [healthDelayMs](const httplib::Request&, httplib::Response& res) {
                std::this_thread::sleep_for(std::chrono::milliseconds(healthDelayMs));
                res.status = 503;
                res.set_content(R"({"error": "the service's store is unavailable, try again later"})",
                                "application/json");
            });
        if (brokenPictures)
            http_.Get("/v1/ads/([^/]+)/image", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("not a picture", "image/png");
            });
        server::mountApi(http_, *service_, {});
        http_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex_);
            ++requests_[req.method + " " + req.path];
        });
        http_.set_keep_alive_timeout(1);
        port_ = port ? (http_.bind_to_port("127.0.0.1", port) ? port : -1) : http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::yield();
    }
    ~LoopbackService() {
        http_.stop();
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    int requests(const std::string& methodAndPath) const {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(methodAndPath);
        return it == requests_.end() ? 0 : it->second;
    }
    service::Service& core() { return *service_; }

private:
    std::unique_ptr<service::Service> service_;
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, int> requests_;
};
