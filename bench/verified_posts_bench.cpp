// Verified score posts on Redis: what checking a replay costs beside what
// ranking a score costs. The built-in player records genuine runs; each is
// posted once, by its own player, through the service core on a Redis started
// here on loopback, first with the real check (the run played again by a pool
// of checker processes, as zigzag-server does), then, for the store's own
// rate, with made replays that are only read.
// Prints checks per second on one core, verified posts per second, and posts
// per second when replays are only read.
//
//   build/ci/bench/verified_posts_bench [RUNS [THREADS [MADE [CHECKERS]]]]
//   (default 1200 runs, recorded 8 at a time; 2 threads per checker, at least
//   8; 40000 made; one checker per core)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <service/redis_store.hpp>
#include <service/service.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/runner.h"
#include "replay/service_replay_check.h"
#include "run/GlobalValue.h"
#include "support/made_replays.hpp"
#include "support/processes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The built-in player's run of `level` (the last of that many won) at `seed`,
// recorded into `file`; false when the run fails.
bool record(int level, int seed, const std::filesystem::path& data, const std::filesystem::path& file) {
    GlobalValue::ResetForTests();
    const std::string levels = std::to_string(level), seedText = std::to_string(seed);
    const std::string dataText = data.string(), fileText = file.string();
    std::vector<const char*> args{"--headless", "--autoplay", "--levels", levels.c_str(), "--seed", seedText.c_str(),
                                  "--data-dir", dataText.c_str(), "--record", fileText.c_str()};
    std::ostringstream out, err;
    if (runGame(args, out, err) == 0) return true;
    std::fprintf(stderr, "verified_posts_bench: recording failed: %s\n", err.str().c_str());
    return false;
}

// Records run i (level 1 + i % 2, seed 100 + i) for every i below `runs`, in
// `jobs` processes at once (a run mostly waits for its settings file to be
// written), and reads the replays back in order.
std::vector<std::string> recordAll(int runs, int jobs, const std::filesystem::path& dir) {
    auto file = [&](int i) { return dir / ("run-" + std::to_string(i) + ".replay"); };
    std::vector<pid_t> children;
    for (int j = 0; j < jobs; ++j) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("verified_posts_bench: fork");
            std::exit(1);
        }
        if (pid == 0) {
            bool ok = true;
            for (int i = j; i < runs && ok; i += jobs)
                ok = record(1 + i % 2, 100 + i, dir / ("data-" + std::to_string(i)), file(i));
            std::fflush(stderr);
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    bool failed = false;
    for (pid_t pid : children) {
        int status = 0;
        failed = ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || failed;
    }
    if (failed) std::exit(1);
    std::vector<std::string> replays;
    for (int i = 0; i < runs; ++i) {
        std::ifstream in(file(i), std::ios::binary);
        replays.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return replays;
}

struct Post {
    std::string token;
    std::int64_t score;
    std::string replay;
};

// Posts each once from `threads` threads; returns posts per second, and fails on any refusal.
double postAll(service::Service& svc, const std::vector<Post>& posts, int threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < posts.size(); i = next++) {
                const service::Reply r = svc.submitScore(posts[i].token, "load", posts[i].score, posts[i].replay);
                if (r.status != 200 && refused++ == 0)
                    std::fprintf(stderr, "verified_posts_bench: refused: %d %s\n", r.status, r.body.dump().c_str());
            }
        });
    for (auto& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (refused > 0) std::exit(1);
    return static_cast<double>(posts.size()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1200;
    const int checkers = argc > 4 ? std::atoi(argv[4]) : replay::defaultCheckProcesses();
    const int threads = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : std::max(8, 2 * checkers);
    const int made = argc > 3 ? std::atoi(argv[3]) : 40000;
    if (!testing_support::redisInstalled()) {
        std::fprintf(stderr, "verified_posts_bench: redis-server is not installed\n");
        return 1;
    }
    testing_support::TempDir dir;
    const std::vector<std::string> genuine = recordAll(runs, 8, dir.path());
    std::int64_t steps = 0;

    // The check alone, on one core.
    auto check = replay::openServiceCheck(ZIGZAG_ASSET_DIR);
    if (!check) {
        std::fprintf(stderr, "verified_posts_bench: %s\n", check.error().c_str());
        return 1;
    }
    const auto checkStart = Clock::now();
    for (const auto& bytes : genuine) {
        const service::ReplayVerdict v = (*check)->check(bytes);
        if (!v.ok) {
            std::fprintf(stderr, "verified_posts_bench: a genuine run was refused: %s\n", v.reason.c_str());
            return 1;
        }
        steps += v.outcome.steps;
    }
    const double checkSeconds = std::chrono::duration<double>(Clock::now() - checkStart).count();

    testing_support::RedisServer redis;
    auto open = [&](std::shared_ptr<const service::ReplayCheck> replays) {
        return std::make_unique<service::Service>(
            std::make_unique<service::RedisStore>(
                service::RedisClientDesc{.seeds = service::parseRedisEndpoints(redis.address())}),
            service::AdCatalogue(), service::ServiceDesc{.writesPerSecond = 0, .replays = std::move(replays)});
    };
    auto players = [](service::Service& svc, std::size_t n) {
        std::vector<std::string> tokens;
        for (std::size_t i = 0; i < n; ++i)
            tokens.push_back(svc.createPlayer(std::nullopt).body["token"].get<std::string>());
        return tokens;
    };

    // Verified: every run played again, by the checker processes.
    auto pool = replay::openServiceCheck(ZIGZAG_ASSET_DIR, checkers);
    if (!pool) {
        std::fprintf(stderr, "verified_posts_bench: %s\n", pool.error().c_str());
        return 1;
    }
    auto verified = open(*pool);
    const auto tokens = players(*verified, genuine.size());
    std::vector<Post> posts;
    for (std::size_t i = 0; i < genuine.size(); ++i) posts.push_back({tokens[i], 1 + 1 + static_cast<std::int64_t>(i % 2), genuine[i]});
    const double verifiedRate = postAll(*verified, posts, threads);

    // Read only: the service and the store around the check.
    auto recorded = replay::openRecordedCheck(ZIGZAG_ASSET_DIR);
    auto readOnly = open(*recorded);
    const auto many = players(*readOnly, static_cast<std::size_t>(made));
    posts.clear();
    for (int i = 0; i < made; ++i) {
        const std::int64_t score = 2 + i % 50;
        posts.push_back({many[static_cast<std::size_t>(i)], score, testing_support::madeReplay(score)});
    }
    const double readRate = postAll(*readOnly, posts, threads);

    const double played = static_cast<double>(steps) * 0.02;
    std::printf("genuine runs: %d (levels 1-2), %.1f s of play on average\n", runs, played / runs);
    std::printf("check alone, one core: %.1f checks/s, %.1f ms per check, %.0fx faster than real time\n",
                runs / checkSeconds, checkSeconds / runs * 1000, played / checkSeconds);
    std::printf("verified posts on Redis (%d threads, %d checker processes, every run played again): %.1f posts/s\n",
                threads, checkers, verifiedRate);
    std::printf("posts on Redis with replays read, not played (%d threads, %d posts): %.0f posts/s\n", threads, made,
                readRate);
    std::printf("goal: 2000 verified posts/s\n");
    return 0;
}
