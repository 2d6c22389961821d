// zigzag-server: the game's online service over HTTP (docs/online-service.md).
#include "api_routes.hpp"
#include "http_server.hpp"
#include "replay/service_replay_check.h"
#include "router.hpp"
#include "static_files.hpp"

#include <service/redis_store.hpp>
#include <service/service.hpp>
#include <service/sqlite_store.hpp>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr const char* kUsage = R"(usage: zigzag-server [options]
  --listen HOST:PORT     address to serve on (default 127.0.0.1:8080; port 0 picks a free one)
  --db FILE              keep everything in this SQLite file (default zigzag-service.db)
  --redis HOST:PORT[,..] keep everything in Redis; several seeds or one node of a Redis Cluster
  --web DIR              also serve the files of DIR (the browser build) at /
  --catalogue FILE       house-ad catalogue (default: the shipped assets/ads/catalogue.json)
  --threads N            threads serving all connections (default 8)
  --write-rate N         score/achievement writes a player may make per second (default 20; 0 = no limit)
  --account-rate N       players one client address may create per minute (default 30; 0 = no limit)
  --event-rate N         ad events one client address may send per minute (default 120; 0 = no limit)
  --timeout SECONDS      time a client has to send one whole request (default 10)
  --replay-check MODE    how score posts' replays are checked: "play" (default) plays each run again on the
                         game's own code; "recorded" only reads it and checks its build, taking the outcome it
                         records (for transport tests and load measurements; never for a public service)
  --replay-checkers N    processes that play posts' runs at once (default: one per core; 0 = in the server's
                         own process, one run at a time)
  --help                 show this text
)";

std::mutex logMutex;
void logLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::cerr << "zigzag-server: " << line << std::endl;
}

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string db = "zigzag-service.db";
    std::string redis;
    std::string web;
    std::string catalogue = std::string(ZIGZAG_ASSET_DIR) + "/ads/catalogue.json";
    bool catalogueGiven = false;
    int threads = 8;
    double writeRate = 20;
    double accountRate = 30;
    double eventRate = 120;
    int timeoutSeconds = 10;
    bool playReplays = true;
    int replayCheckers = -1;  // one per core
};

// Idle and slow connections each hold a descriptor: allow as many as the hard limit does.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::optional<int> number(const std::string& text, int low, int high) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        if (used != text.size() || n < low || n > high) return std::nullopt;
        return n;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Fills `options`; returns an error line, or empty on success.
std::string parse(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return {};
        }
        if (i + 1 >= argc) return "option " + arg + " needs a value (see --help)";
        const std::string value = argv[++i];
        if (arg == "--listen") {
            const auto colon = value.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : number(value.substr(colon + 1), 0, 65535);
            if (!port || colon == 0) return "--listen wants HOST:PORT, got '" + value + "'";
            options.host = value.substr(0, colon);
            options.port = *port;
        } else if (arg == "--db") {
            options.db = value;
        } else if (arg == "--redis") {
            if (service::parseRedisEndpoints(value).empty()) return "--redis wants HOST:PORT[,HOST:PORT...]";
            options.redis = value;
        } else if (arg == "--web") {
            options.web = value;
        } else if (arg == "--catalogue") {
            options.catalogue = value;
            options.catalogueGiven = true;
        } else if (arg == "--threads") {
            auto n = number(value, 1, 1024);
            if (!n) return "--threads wants 1 to 1024";
            options.threads = *n;
        } else if (arg == "--write-rate") {
            auto n = number(value, 0, 1000000);
            if (!n) return "--write-rate wants a whole number >= 0";
            options.writeRate = *n;
        } else if (arg == "--account-rate" || arg == "--event-rate") {
            auto n = number(value, 0, 1000000);
            if (!n) return arg + " wants a whole number >= 0";
            (arg == "--account-rate" ? options.accountRate : options.eventRate) = *n;
        } else if (arg == "--timeout") {
            auto n = number(value, 1, 3600);
            if (!n) return "--timeout wants 1 to 3600 seconds";
            options.timeoutSeconds = *n;
        } else if (arg == "--replay-check") {
            if (value != "play" && value != "recorded") return "--replay-check wants play or recorded";
            options.playReplays = value == "play";
        } else if (arg == "--replay-checkers") {
            auto n = number(value, 0, 1024);
            if (!n) return "--replay-checkers wants 0 to 1024";
            options.replayCheckers = *n;
        } else {
            return "unknown option " + arg + " (see --help)";
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (const std::string error = parse(argc, argv, options, help); !error.empty()) {
        logLine("failed: " + error);
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }

    // Signals are taken by one thread with sigwait, so block them everywhere first.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    service::AdCatalogue catalogue;
    if (std::filesystem::exists(options.catalogue) || options.catalogueGiven) {
        auto loaded = service::AdCatalogue::load(options.catalogue);
        if (!loaded) {
            logLine("failed: catalogue " + loaded.error());
            return 1;
        }
        catalogue = std::move(*loaded);
    }

    std::unique_ptr<service::Store> store;
    std::string storeText;
    try {
        if (!options.redis.empty()) {
            store = std::make_unique<service::RedisStore>(
                service::RedisClientDesc{.seeds = service::parseRedisEndpoints(options.redis)});
            storeText = "redis " + options.redis;
        } else {
            store = std::make_unique<service::SqliteStore>(options.db);
            storeText = "sqlite " + options.db;
        }
    } catch (const service::StoreUnavailable& e) {
        logLine(std::string("failed: ") + e.what());
        return 1;
    }
    // Score posts are ranked only when their replays, played on the game's
    // own run code, reach them.
    // The checker processes are forked here, before any thread is started.
    const int checkers = options.replayCheckers >= 0 ? options.replayCheckers : replay::defaultCheckProcesses();
    auto replays = options.playReplays ? replay::openServiceCheck(ZIGZAG_ASSET_DIR, checkers)
                                       : replay::openRecordedCheck(ZIGZAG_ASSET_DIR);
    if (!replays) {
        logLine("failed: replay check: " + replays.error());
        return 1;
    }
    const std::size_t adCount = catalogue.ads().size();
    service::Service svc(std::move(store), std::move(catalogue),
                         {.version = ZIGZAG_VERSION,
                          .writesPerSecond = options.writeRate,
                          .accountsPerMinute = options.accountRate,
                          .adEventsPerMinute = options.eventRate,
                          .log = logLine,
                          .replays = std::move(*replays)});

    std::optional<server::StaticFiles> web;
    if (!options.web.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.web, ec)) {
            logLine("failed: --web " + options.web + " is not a folder");
            return 1;
        }
        web.emplace(options.web);
    }

    raiseDescriptorLimit();
    server::Router routes;
    server::FallbackHandler fallback;
    if (web) fallback = [&web](const httplib::Request& req, httplib::Response& res) { web->serve(req, res); };
    server::mountApi(routes, svc, fallback, logLine);

    server::HttpLimits limits;
    limits.request = std::chrono::seconds(options.timeoutSeconds);
    server::HttpServer http(limits, [&routes](httplib::Request& req, httplib::Response& res) { routes.dispatch(req, res); },
                            server::securityHeaders());
    if (const std::string error = http.listen(options.host, options.port); !error.empty()) {
        logLine("failed: cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error);
        return 1;
    }
    const int port = http.port();

    std::string stoppedBy = "server stopped";
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (signal == SIGINT || signal == SIGTERM) stoppedBy = signal == SIGINT ? "SIGINT" : "SIGTERM";
        http.stop();
    });
    logLine("started on " + options.host + ":" + std::to_string(port) + ", store " + storeText + ", " +
            std::to_string(adCount) + " house ads" + (web ? ", web " + options.web : std::string()) +
            (options.playReplays ? std::string() : ", replays read, not played"));
    http.run(options.threads);
    signalWaiter.join();
    logLine("stopped (" + stoppedBy + ")");
    return 0;
}
