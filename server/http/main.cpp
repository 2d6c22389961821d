// zigzag-server: the game's online service over HTTP (docs/online-service.md).
#include "api_routes.hpp"
#include "http_server.hpp"
#include "replay/service_replay_check.h"
#include "log.hpp"
#include "metrics.hpp"
#include "router.hpp"
#include "static_files.hpp"

#include <common/command_line.h>
#include <common/install_dirs.h>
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
#include <span>
#include <string>
#include <thread>

namespace {

// The options, in the order --help lists them; Opt names their places.
enum Opt {
    // The order must match kOptions entry for entry: parse() casts the index it is given to Opt,
    // so an option inserted in only one of the two would send values to the wrong case.
    kListen, kDb, kRedis, kWeb, kCatalogue, kThreads, kWriteRate, kAccountRate, kEventRate,
    kTokenDays, kScoreRate, kProgressRate, kTimeout, kAccessLog, kReplayCheck, kReplayCheckers, kHelp, kVersion
};
// The defaults quoted in these texts are written by hand; the values in force are the initialisers
// of Options, so change both together.
constexpr cli::Option kOptions[] = {
    {"--listen", 0, "HOST:PORT", "address to serve on (default 127.0.0.1:8080; port 0 picks a free one)"},
    {"--db", 0, "FILE", "keep everything in this SQLite file (default zigzag-service.db)"},
    {"--redis", 0, "HOST:PORT,...", "keep everything in Redis: one server, or seeds of a Redis Cluster"},
    {"--web", 0, "DIR", "also serve the browser build in DIR at /"},
    {"--catalogue", 0, "FILE", "house-ad catalogue (default: ads/catalogue.json of the game's assets)"},
    {"--threads", 0, "N", "size of the thread pool serving every connection (default 8)"},
    {"--write-rate", 0, "N", "score and achievement writes a player may make a second (default 20; 0 = no limit)"},
    {"--account-rate", 0, "N", "players one client address may create a minute (default 30; 0 = no limit)"},
    {"--event-rate", 0, "N", "ad events one client address may send a minute (default 120; 0 = no limit)"},
    {"--token-days", 0, "N", "a token lapses after N days without use (default 90; 0 = never)"},
    {"--score-rate", 0, "N", "a score may be at most 10 + N per second of the account's age (default 1; 0 = no limit)"},
    {"--progress-rate", 0, "N",
     "achievement progress may be at most N percent per second of the account's age (default 50; 0 = no limit)"},
    {"--timeout", 0, "SECONDS", "time a client has to send one whole request (default 10)"},
    {"--access-log", 0, "FILE", "append one line per request to FILE (- for standard output)"},
    {"--replay-check", 0, "MODE",
     "how score posts' replays are checked: play (default) plays each run again on the game's own code; "
     "recorded only reads it and checks its build (for transport tests and load runs, never for a public "
     "service)"},
    {"--replay-checkers", 0, "N",
     "processes that play score posts' runs at once (default: one per core; 0 = in the server's own process, "
     "one run at a time)"},
    {"--help", 'h', "", "show this text and exit"},
    {"--version", 0, "", "show the version and exit"},
};

std::string usage() {
    std::string text = "usage: zigzag-server [options]\n\n";
    text += cli::wrap("The game's online service: players, leaderboards, achievements and house ads over HTTP, kept "
                      "in one SQLite file or in Redis (docs/online-service.md).",
                      0);
    text += "\nOptions (a value may also be given as --option=VALUE; -- ends the options):\n";
    text += cli::optionList(kOptions);
    text += "\n";
    text += cli::wrap("Log lines go to standard error. SIGTERM or SIGINT stop the server cleanly.", 0);
    return text;
}

// Global because the callbacks given to the service and the routes use it from the serving
// threads, and so that the access log stays open until the process exits.
server::Log logger;
void logLine(const std::string& line) { logger.info(line); }
void logError(const std::string& line) { logger.error(line); }

// The settings before the command line is applied. The rates are doubles, though parse() takes
// only whole numbers for them, and 0 means no limit.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string db = "zigzag-service.db";
    std::string redis;
    std::string web;
    std::string catalogue = (install::assetDir() / "ads" / "catalogue.json").string();
    // Tells a file the user named from the default path: main() lets the default one be absent but
    // fails if a named one cannot be loaded.
    bool catalogueGiven = false;
    int threads = 8;
    double writeRate = 20;
    double accountRate = 30;
    double eventRate = 120;
    int timeoutSeconds = 10;
    bool playReplays = true;
    // Any negative value asks for the default count. It cannot be typed, since --replay-checkers
    // takes 0 to 1024, and 0 has a meaning of its own.
    int replayCheckers = -1;  // one per core
    int tokenDays = 90;
    double scoreRate = 1;
    double progressRate = 50;
    std::string accessLog;
};

// Idle and slow connections each hold a descriptor: allow as many as the hard limit does.
void raiseDescriptorLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. Failure is not
    // reported: the server then runs with the limit it was started with.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Reads a whole number within low and high, both included. Text that is empty or holds no number,
// and a value too big for int, make stoi throw, which becomes nullopt like the other failures, so
// callers have one case to handle.
std::optional<int> number(const std::string& text, int low, int high) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        // stoi stops at the first character it cannot use: for "80x" it returns 80 with used at 2,
        // and the comparison with the length 3 rejects it.
        if (used != text.size() || n < low || n > high) return std::nullopt;
        return n;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Fills `options`; returns an error line, or empty on success.
std::string parse(int argc, char** argv, Options& options, bool& help, bool& version) {
    // argv + 1 leaves out the program name. The callback below gets an option's place in kOptions
    // and its value, and returns an error text, or nullopt once the value is stored.
    const auto problem = cli::parse(
        kOptions, std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)),
        [&](std::size_t index, std::string_view given) -> std::optional<std::string> {
            const std::string value(given);
            const std::string name(kOptions[index].name);
            auto whole = [&](int low, int high) -> std::optional<int> { return number(value, low, high); };
            switch (static_cast<Opt>(index)) {
                case kListen: {
                    // The last colon splits the value, so colons inside the host stay with it:
                    // "[::1]:8080" gives "[::1]" and 8080. A value without a colon, or one
                    // starting with it such as ":8080", is refused.
                    const auto colon = value.rfind(':');
                    auto port = colon == std::string::npos ? std::nullopt : number(value.substr(colon + 1), 0, 65535);
                    if (!port || colon == 0) return "--listen wants HOST:PORT, got '" + value + "'";
                    options.host = value.substr(0, colon);
                    options.port = *port;
                    break;
                }
                case kDb: options.db = value; break;
                case kRedis:
                    // Parsed here only to refuse a bad list early. The text itself is kept,
                    // because main() parses it again for the seeds and shows it in the start line.
                    if (service::parseRedisEndpoints(value).empty()) return "--redis wants HOST:PORT[,HOST:PORT...]";
                    options.redis = value;
                    break;
                case kWeb: options.web = value; break;
                case kCatalogue:
                    options.catalogue = value;
                    options.catalogueGiven = true;
                    break;
                case kThreads: {
                    auto n = whole(1, 1024);
                    if (!n) return "--threads wants 1 to 1024";
                    options.threads = *n;
                    break;
                }
                case kWriteRate:
                case kAccountRate:
                case kEventRate:
                case kScoreRate:
                case kProgressRate: {
                    auto n = whole(0, 1000000000);
                    if (!n) return name + " wants a whole number >= 0";
                    // The chain of conditionals yields the chosen field itself, not a copy, so one
                    // assignment serves all five options. progressRate is the final else: a rate
                    // option added to the case labels but not to this chain would silently
                    // overwrite it.
                    const Opt which = static_cast<Opt>(index);
                    (which == kWriteRate     ? options.writeRate
                     : which == kAccountRate ? options.accountRate
                     : which == kEventRate   ? options.eventRate
                     : which == kScoreRate   ? options.scoreRate
                                             : options.progressRate) = *n;
                    break;
                }
                case kTokenDays: {
                    // The upper bound is 8,640,000,000 seconds, more than 32 bits hold, which is
                    // why main() widens the days to 64 bits before multiplying by 86400.
                    auto n = whole(0, 100000);
                    if (!n) return "--token-days wants a whole number >= 0";
                    options.tokenDays = *n;
                    break;
                }
                case kTimeout: {
                    auto n = whole(1, 3600);
                    if (!n) return "--timeout wants 1 to 3600 seconds";
                    options.timeoutSeconds = *n;
                    break;
                }
                case kAccessLog:
                    if (value.empty()) return "--access-log wants a file (or -)";
                    options.accessLog = value;
                    break;
                case kReplayCheck:
                    if (value != "play" && value != "recorded") return "--replay-check wants play or recorded";
                    options.playReplays = value == "play";
                    break;
                case kReplayCheckers: {
                    auto n = whole(0, 1024);
                    if (!n) return "--replay-checkers wants 0 to 1024";
                    options.replayCheckers = *n;
                    break;
                }
                // These two only set flags; main() acts on them after parse() has returned without
                // an error.
                case kHelp: help = true; break;
                case kVersion: version = true; break;
            }
            return std::nullopt;
        });
    return problem ? *problem + " (see --help)" : std::string();
}

}  // namespace

// Sets up everything in dependency order, serves until a signal comes, then returns. The exit
// status is 2 for a bad command line, 1 when a part of the start-up reports failure, and 0 after
// --help, --version or a normal stop. Several callbacks below hold references to locals of this
// function, which works because http.run() returns before any of them is destroyed.
int main(int argc, char** argv) {
    Options options;
    bool help = false, version = false;
    if (const std::string error = parse(argc, argv, options, help, version); !error.empty()) {
        logError("failed: " + error);
        return 2;
    }
    if (help) {
        std::cout << usage();
        return 0;
    }
    if (version) {
        std::cout << "zigzag-server " << ZIGZAG_VERSION << "\n";
        return 0;
    }
    if (!options.accessLog.empty()) {
        if (const std::string error = logger.openAccessLog(options.accessLog); !error.empty()) {
            logError("failed: --access-log " + options.accessLog + ": " + error);
            return 1;
        }
    }

    // Signals are taken by one thread with sigwait, so block them everywhere first.
    sigset_t stopSignals;
    // A new thread inherits the signal mask of the one that creates it, so this has to come before
    // the threads below. In a thread where SIGTERM was not blocked, its default action would end
    // the process without the orderly stop.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a socket the client has closed raises SIGPIPE, which by default kills the
    // process; ignored, the write just fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    service::AdCatalogue catalogue;
    // With no --catalogue and no file at the default path, the default-constructed catalogue is
    // used and the server still starts.
    if (std::filesystem::exists(options.catalogue) || options.catalogueGiven) {
        auto loaded = service::AdCatalogue::load(options.catalogue);
        if (!loaded) {
            logError("failed: catalogue " + loaded.error());
            return 1;
        }
        catalogue = std::move(*loaded);
    }

    std::unique_ptr<service::Store> store;
    std::string storeText;
    try {
        // Redis wins when both --redis and --db are given; the SQLite file is then not opened.
        if (!options.redis.empty()) {
            store = std::make_unique<service::RedisStore>(
                service::RedisClientDesc{.seeds = service::parseRedisEndpoints(options.redis)});
            storeText = "redis " + options.redis;
        } else {
            store = std::make_unique<service::SqliteStore>(options.db);
            storeText = "sqlite " + options.db;
        }
    } catch (const service::StoreUnavailable& e) {
        logError(std::string("failed: ") + e.what());
        return 1;
    }
    // Score posts are ranked only when their replays, played on the game's
    // own run code, reach them.
    // The checker processes are forked here, before the serving threads start.
    const int checkers = options.replayCheckers >= 0 ? options.replayCheckers : replay::defaultCheckProcesses();
    // Both calls must give the same result type to share this expression. The process count
    // matters only when runs are played; the recorded check does not take it.
    auto replays = options.playReplays ? replay::openServiceCheck(install::assetDir(), checkers)
                                       : replay::openRecordedCheck(install::assetDir());
    if (!replays) {
        logError("failed: replay check: " + replays.error());
        return 1;
    }
    // Counted now for the start line, because the next statement moves the catalogue into the
    // service.
    const std::size_t adCount = catalogue.ads().size();
    // The service takes over the store, the catalogue and the replay check. It is declared before
    // the metrics and the server, so it outlives them: the metrics keep a pointer to its counters.
    service::Service svc(std::move(store), std::move(catalogue),
                         {.version = ZIGZAG_VERSION,
                          .writesPerSecond = options.writeRate,
                          .accountsPerMinute = options.accountRate,
                          .adEventsPerMinute = options.eventRate,
                          .tokenLifetime = std::int64_t{options.tokenDays} * 86400,
                          .scorePerSecond = options.scoreRate,
                          .progressPerSecond = options.progressRate,
                          .log =
                              [](const std::string& line) {
                                  // The store going away is an error; coming back is news.
                                  if (line.find(" unreachable") != std::string::npos) logError(line);
                                  else logLine(line);
                              },
                          .replays = std::move(*replays)});

    // Declared outside the if because the fallback handler refers to it for as long as the server
    // runs.
    std::optional<server::StaticFiles> web;
    if (!options.web.empty()) {
        std::error_code ec;
        // The error_code form returns false for a path that cannot be examined, where the other
        // form would throw, so such a path gets the same message.
        if (!std::filesystem::is_directory(options.web, ec)) {
            logError("failed: --web " + options.web + " is not a folder");
            return 1;
        }
        web.emplace(options.web);
    }

    raiseDescriptorLimit();
    // The server's handler holds a reference to this router, which is still empty here. mountApi()
    // fills it below, and that must be finished before http.run() lets pool threads dispatch
    // through it.
    server::Router routes;
    server::FallbackHandler fallback;
    if (web) fallback = [&web](const httplib::Request& req, httplib::Response& res) { web->serve(req, res); };
    server::HttpLimits limits;
    // --timeout changes only the time for a whole request; the idle and write limits keep their
    // defaults of 5 seconds.
    limits.request = std::chrono::seconds(options.timeoutSeconds);
    server::HttpServer http(limits, [&routes](httplib::Request& req, httplib::Response& res) { routes.dispatch(req, res); },
                            server::securityHeaders());

    std::vector<std::string> routeNames;
    // The metrics fix their list of names on construction, so each name to be counted apart must
    // be in it by then; one that is missing is counted under "other".
    for (const auto& route : service::routes()) routeNames.emplace_back(route.name);
    routeNames.insert(routeNames.end(), {"web", "metrics", "refused"});
    // The connection count is passed as a callback so that it is read at the moment the metrics
    // are rendered.
    server::Metrics metrics(std::move(routeNames), &svc.counters(), [&http] { return http.openConnections(); });
    // Requests the transport refused before any route saw them (400, 408, 413, 414, 431).
    http.onRefused([&metrics](int status) { metrics.record("refused", status, std::chrono::nanoseconds(0)); });
    // Wires the service into the router. The observe callback feeds both the metrics and the
    // access log; requests refused by the transport go through onRefused instead, so they are
    // counted but get no access line.
    server::mountApi(routes, svc,
                     {.fallback = fallback,
                      .log = logError,
                      .observe =
                          [&metrics](std::string_view route, const httplib::Request& req, const httplib::Response& res,
                                     std::chrono::nanoseconds took) {
                              metrics.record(route, res.status, took);
                              logger.access(req, res, took);
                          },
                      .metrics = [&metrics] { return metrics.render(); }});
    // Done before the signal thread exists, so a failure can simply return: destroying a
    // std::thread that is still joinable would terminate the process.
    if (const std::string error = http.listen(options.host, options.port); !error.empty()) {
        logError("failed: cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error);
        return 1;
    }
    // Asked of the server, not taken from the options, because with --listen HOST:0 the system
    // picks the port.
    const int port = http.port();

    // Written by the signal thread and read here only after join(), so it needs no lock. The first
    // text stays if sigwait returns without one of the two signals.
    std::string stoppedBy = "server stopped";
    std::thread signalWaiter([&] {
        int signal = 0;
        // Sleeps until one of the blocked signals is pending and takes it, so no signal handler
        // runs and the code after it may lock, allocate and call http.stop() freely.
        sigwait(&stopSignals, &signal);
        if (signal == SIGINT || signal == SIGTERM) stoppedBy = signal == SIGINT ? "SIGINT" : "SIGTERM";
        http.stop();
    });
    // Logged after listen() has succeeded but before serving begins; clients that connect in
    // between wait in the listen backlog.
    logLine("started on " + options.host + ":" + std::to_string(port) + ", store " + storeText + ", " +
            std::to_string(adCount) + " house ads" + (web ? ", web " + options.web : std::string()) +
            (options.playReplays ? std::string() : ", replays read, not played"));
    // Holds the main thread here until the signal thread calls http.stop().
    http.run(options.threads);
    signalWaiter.join();
    logLine("stopped (" + stoppedBy + ")");
    return 0;
}
