// How fast the replay verifier checks runs, on one core: the built-in player
// records the run of one level for each of several levels and seeds, and each
// replay is then checked again and again. Prints checks per second, the time
// a check takes per minute of play, and how much faster than real time that is.
//
//   build/ci/bench/replay_bench [LEVELS [SEEDS [ROUNDS]]]   (default 1..6, 4 seeds, 5 rounds)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "replay/replay_format.h"
#include "replay/replay_verifier.h"
#include "run/GlobalValue.h"

namespace {

std::vector<std::uint8_t> record(int level, int seed, const std::filesystem::path& dir) {
    GlobalValue::ResetForTests();
    const std::string levels = std::to_string(level), seedText = std::to_string(seed);
    const std::string data = (dir / ("data-" + levels + "-" + seedText)).string();
    const std::string file = (dir / "run.replay").string();
    std::vector<const char*> args{"--headless", "--autoplay", "--levels", levels.c_str(), "--seed", seedText.c_str(),
                                  "--data-dir", data.c_str(), "--record", file.c_str()};
    std::ostringstream out, err;
    if (runGame(args, out, err) != 0) {
        std::fprintf(stderr, "replay_bench: recording level %d seed %d failed: %s\n", level, seed, err.str().c_str());
        std::exit(1);
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const int levels = argc > 1 ? std::atoi(argv[1]) : 6;
    const int seeds = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const auto dir = std::filesystem::temp_directory_path() / ("zigzag-replay-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    // The autoplay run of `levels` levels ends with the replay of its last
    // level only: record level n as the last of n levels.
    std::vector<std::vector<std::uint8_t>> replays;
    std::size_t bytes = 0;
    for (int level = 1; level <= levels; ++level)
        for (int seed = 1; seed <= seeds; ++seed) {
            replays.push_back(record(level, seed, dir));
            bytes += replays.back().size();
        }
    std::filesystem::remove_all(dir);

    auto verifier = replay::Verifier::open(ZIGZAG_ASSET_DIR);
    if (!verifier) {
        std::fprintf(stderr, "replay_bench: %s\n", verifier.error().c_str());
        return 1;
    }
    std::int64_t steps = 0, checks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const auto& r : replays) {
            const replay::Check c = (*verifier)->check(r);
            if (!c.ok()) {
                std::fprintf(stderr, "replay_bench: a genuine replay was refused: %s\n", c.reason.c_str());
                return 1;
            }
            steps += c.played->steps;
            ++checks;
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double played = static_cast<double>(steps) * 0.02;  // seconds of play checked
    std::printf("replays: %zu (levels 1-%d, %d seeds), %.0f bytes on average, %.1f s of play on average\n",
                replays.size(), levels, seeds, static_cast<double>(bytes) / static_cast<double>(replays.size()),
                played / static_cast<double>(checks));
    std::printf("checks per second (one core): %.1f\n", static_cast<double>(checks) / seconds);
    std::printf("check time per minute of play: %.1f ms\n", seconds / played * 60.0 * 1000.0);
    std::printf("faster than real time: %.0fx\n", played / seconds);
    return 0;
}
