// Load on zigzag-server over loopback HTTP, for each store (SQLite, Redis):
// many keep-alive connections writing scores, a mix of writes, tops and ranks,
// and rank reads on a 1 000 000-player board against a 1 000-player one.
// Prints requests/s and p50/p99 latency per phase. Bounded: a few seconds per
// phase, and Redis and the servers are started and stopped here. Score posts
// carry made replays that the servers read but do not play
// (--replay-check recorded); verified_posts_bench measures the check.
//
//   build/release/server_load [--seconds 3] [--connections 32] [--players 8000] [--big 1000000]
#include "support/made_replays.hpp"
#include "support/processes.hpp"

#include <service/redis_store.hpp>
#include <service/sqlite_store.hpp>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Settings {
    double seconds = 3;
    int connections = 32;
    int players = 8000;  // enough that the 20 writes/s per player do not cap the rate
    int big = 1000000;
};

struct Player {
    std::string token;
    httplib::Headers auth;
};

// The HTTP status, or minus the client's error code when there was no answer.
int answer(const httplib::Result& r) { return r ? r->status : -static_cast<int>(r.error()); }

// One request on a connection; returns answer().
using Request = std::function<int(httplib::Client&, std::mt19937&, int thread)>;

void phase(const char* store, const char* name, const Settings& s, int port, const Request& request) {
    std::vector<std::vector<float>> latencies(static_cast<std::size_t>(s.connections));
    std::vector<std::map<int, int>> failures(static_cast<std::size_t>(s.connections));  // status -> count
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto begin = Clock::now();
    for (int t = 0; t < s.connections; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1);
            auto& mine = latencies[static_cast<std::size_t>(t)];
            while (!stop.load(std::memory_order_relaxed)) {
                const auto start = Clock::now();
                const int status = request(c, random, t);
                mine.push_back(std::chrono::duration<float, std::micro>(Clock::now() - start).count());
                if (status != 200) ++failures[static_cast<std::size_t>(t)][status];
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<float> all;
    std::map<int, int> failed;
    for (std::size_t i = 0; i < latencies.size(); ++i) {
        all.insert(all.end(), latencies[i].begin(), latencies[i].end());
        for (const auto& [status, n] : failures[i]) failed[status] += n;
    }
    std::string others;
    for (const auto& [status, n] : failed) others += ", " + std::to_string(n) + " x " + std::to_string(status);
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))] / 1000.0; };
    std::printf("%-7s %-28s %9.0f req/s   p50 %6.2f ms   p99 %6.2f ms   max %7.1f ms   (%zu requests%s)\n", store,
                name, static_cast<double>(all.size()) / elapsed, at(0.50), at(0.99), at(1.0), all.size(), others.c_str());
    std::fflush(stdout);
}

std::vector<Player> makePlayers(int port, int count) {
    std::vector<Player> players(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    constexpr int kThreads = 16;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            for (int i = t; i < count; i += kThreads) {
                auto r = c.Post("/v1/players", json{{"name", "load" + std::to_string(i)}}.dump(), "application/json");
                auto& p = players[static_cast<std::size_t>(i)];
                p.token = json::parse(r->body)["token"].get<std::string>();
                p.auth = {{"Authorization", "Bearer " + p.token}};
                // Every player has a score, so rank reads find one.
                c.Put("/v1/leaderboards/load/scores/me", p.auth, testing_support::scoreBody(1), "application/json");
            }
        });
    for (auto& t : threads) t.join();
    return players;
}

std::vector<service::ImportedScore> boardRows(int count) {
    std::vector<service::ImportedScore> rows(static_cast<std::size_t>(count));
    std::mt19937 random(42);
    for (int i = 0; i < count; ++i)
        rows[static_cast<std::size_t>(i)] = {"fill" + std::to_string(i), "fill",
                                            std::uniform_int_distribution<std::int64_t>(0, 1000000)(random)};
    return rows;
}

void runStore(const char* store, const Settings& s, std::vector<std::string> storeArgs,
              const std::function<std::unique_ptr<service::Store>()>& openStore) {
    // Fill the two rank boards directly in the store before the server runs.
    {
        auto direct = openStore();
        const auto began = Clock::now();
        direct->importScores("ranks.small", boardRows(1000));
        direct->importScores("ranks.big", boardRows(s.big));
        std::printf("%-7s filled boards of 1000 and %d players in %.1f s\n", store, s.big,
                    std::chrono::duration<double>(Clock::now() - began).count());
    }
    storeArgs.insert(storeArgs.end(), {"--threads", std::to_string(s.connections + 8), "--account-rate", "0"});
    testing_support::ServerProcess server(storeArgs);
    const int port = server.port();
    const auto players = makePlayers(port, s.players);
    const auto share = static_cast<std::size_t>(s.players / s.connections);
    auto playerFor = [&](std::mt19937& random, int thread) -> const Player& {
        // Each connection writes for its own slice of players, as devices do.
        return players[static_cast<std::size_t>(thread) * share + random() % share];
    };

    phase(store, "score writes", s, port, [&](httplib::Client& c, std::mt19937& random, int t) {
        const Player& p = playerFor(random, t);
        auto r = c.Put("/v1/leaderboards/load/scores/me", p.auth, testing_support::scoreBody(random() % 1000000),
                       "application/json");
        return answer(r);
    });
    phase(store, "mixed: 50% write, top, rank", s, port, [&](httplib::Client& c, std::mt19937& random, int t) {
        const Player& p = playerFor(random, t);
        const auto pick = random() % 4;
        httplib::Result r = pick < 2 ? c.Put("/v1/leaderboards/load/scores/me", p.auth,
                                             testing_support::scoreBody(random() % 1000000), "application/json")
                            : pick == 2 ? c.Get("/v1/leaderboards/load/top?limit=10")
                                        : c.Get("/v1/leaderboards/load/around/me?limit=10", p.auth);
        return answer(r);
    });
    // One player in the middle of each rank board.
    httplib::Client c("127.0.0.1", port);
    for (const char* board : {"ranks.small", "ranks.big"})
        for (int i = 0; i < s.connections; ++i)
            c.Put(std::string("/v1/leaderboards/") + board + "/scores/me", players[static_cast<std::size_t>(i)].auth,
                  testing_support::scoreBody(500000), "application/json");
    for (const char* board : {"ranks.small", "ranks.big"}) {
        const std::string path = std::string("/v1/leaderboards/") + board + "/around/me?limit=1";
        const std::string label = std::string("rank reads, ") + (board == std::string("ranks.big")
                                                                      ? std::to_string(s.big) : std::string("1000")) +
                                  " players";
        phase(store, label.c_str(), s, port, [&](httplib::Client& client, std::mt19937&, int t) {
            auto r = client.Get(path, players[static_cast<std::size_t>(t)].auth);
            return answer(r);
        });
    }
    server.stop(SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const double value = std::stod(argv[i + 1]);
        if (arg == "--seconds") s.seconds = value;
        else if (arg == "--connections") s.connections = static_cast<int>(value);
        else if (arg == "--players") s.players = static_cast<int>(value);
        else if (arg == "--big") s.big = static_cast<int>(value);
    }
    s.players = std::max(s.players, s.connections);
    std::printf("server_load: %d connections, %d players, %.1f s per phase, loopback\n", s.connections, s.players,
                s.seconds);

    testing_support::TempDir dir;
    const std::string db = (dir.path() / "load.db").string();
    runStore("sqlite", s, {"--db", db}, [&] { return std::make_unique<service::SqliteStore>(db); });

    if (!testing_support::redisInstalled()) {
        std::printf("redis   skipped: redis-server is not installed\n");
        return 0;
    }
    testing_support::RedisServer redis;
    runStore("redis", s, {"--redis", redis.address()}, [&] {
        return std::make_unique<service::RedisStore>(
            service::RedisClientDesc{.seeds = service::parseRedisEndpoints(redis.address())});
    });
    return 0;
}
