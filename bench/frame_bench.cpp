// Headless frame costs of the game.
//
//   frame_bench                      all benchmarks; the long run wins
//                                    ZIGZAG_BENCH_LEVELS levels (default 1000, levels 1-10 in turn)
//   frame_bench --benchmark_filter=Quiet
//
// Allocation counts come from the replaced global operator new (alloc_count.cpp): a frame
// that neither creates nor removes an object should allocate nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench_game.h"
#include "run/Autoplay.h"
#include "run/CreatePlatform.h"
#include "run/GlobalValue.h"

namespace {

using bench::Game;
using bench::QuietFrames;

// A frame of the built-in player at work, level after level.
void BM_AutoplayFrame(benchmark::State& state) {
    Game game(true);
    game.frames(600);  // past the menu and into the run
    QuietFrames quiet;
    for (auto _ : state) quiet.run(*game.engine);
    quiet.report(state);
    state.counters["levels_won"] = Autoplay::LevelsWon();
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AutoplayFrame)->MinTime(2.0);

// Frames in the menu with the first path laid: nothing moves but the world's bend.
void BM_FrameIdle(benchmark::State& state) {
    Game game(false);
    game.frames(120);
    QuietFrames quiet;
    for (auto _ : state) quiet.run(*game.engine);
    quiet.report(state);
}
BENCHMARK(BM_FrameIdle);

// Frames while the generator lays a path (and removes the one before last).
void BM_FrameWhileLaying(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    Game game(false);
    game.frames(120);
    CreatePlatform* generator = CreatePlatform::instance.get();
    if (!generator) {
        state.SkipWithError("the scene has no path generator");
        return;
    }
    // The figure stays out of it: a wall raised under it would lay paths of its own.
    if (engine::GameObject* figure = game.engine->scene().findObject("Player")) figure->setActive(false);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        GlobalValue::levelPathLeft = 1 << 20;  // never the final path
        generator->CreateWall();
        const auto start = clock::now();
        int laid = 0;
        // The new path is done once its first tile is in and the counter is back at 0.
        do {
            game.engine->runFrame();
            ++laid;
        } while ((generator->countPathCreate != 0 || laid < 2) && laid < 200);
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        state.SetIterationTime(seconds / laid);
        frames += static_cast<std::uint64_t>(laid);
    }
    state.counters["frames_per_path"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameWhileLaying)->UseManualTime();

// Copying one tile template into the scene (its creation steps included).
void BM_InstantiateTile(benchmark::State& state) {
    Game game(false);
    game.frames(120);
    CreatePlatform* generator = CreatePlatform::instance.get();
    if (!generator || !generator->platformLeft) {
        state.SkipWithError("the scene has no path generator with a tile template");
        return;
    }
    const engine::Template& tile = *generator->platformLeft.value;
    std::vector<engine::ObjectRef> made;
    made.reserve(256);
    float z = 1000;
    for (auto _ : state) {
        made.push_back(game.engine->instantiate(tile, {100, 0, z})->ref());
        z += 2;
        if (made.size() == 256) {
            state.PauseTiming();
            for (const auto& ref : made)
                if (engine::GameObject* o = ref.get()) game.engine->destroy(*o);
            game.engine->runFrame();
            made.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_InstantiateTile);

// A long run of the built-in player: ZIGZAG_BENCH_LEVELS levels won (default
// 1000). Level n holds n + 1 paths, so after each win the menu is handed a
// level from 1 to 10 again; 1000 levels in a row would take days of game time.
void BM_AutoplayLevels(benchmark::State& state) {
    std::int32_t levels = 1000;
    if (const char* env = std::getenv("ZIGZAG_BENCH_LEVELS"); env && *env) levels = std::atoi(env);
    for (auto _ : state) {
        Game game(true, levels, 7);
        std::int32_t wonSeen = 0;
        while (!autoplayFinished()) {
            game.engine->runFrame();
            if (Autoplay::LevelsWon() != wonSeen) {
                wonSeen = Autoplay::LevelsWon();
                GlobalValue::levelPlaying = 1 + wonSeen % 10;
            }
        }
        state.counters["levels_won"] = Autoplay::LevelsWon();
        state.counters["runs_lost"] = Autoplay::RunsLost();
        state.counters["frames"] = static_cast<double>(game.engine->frame());
        state.counters["game_seconds"] = game.engine->time();
    }
}
BENCHMARK(BM_AutoplayLevels)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
