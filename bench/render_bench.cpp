// Drawn frame costs of the game on the offscreen backend (EGL with no
// display; Mesa's software rasteriser on machines without a GPU).
//
//   render_bench                                  every size
//   render_bench --benchmark_filter=DrawnFrame/1080
//   render_bench --benchmark_filter=LongRunMemory
//
// Each iteration is one whole frame of the built-in player's run (logic and
// drawing), waited for until the drawing is done. Counters: the renderer's
// draw calls and objects of the last frame, and heap allocations per quiet
// frame (frames that create, remove and reload nothing) with drawing.
// LongRunMemory draws frames as a `--screenshot` run does (one after the
// other, nobody waiting) and prints how resident memory moves from frame 600
// to frame 3000: a flat run grows by next to nothing per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_game.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/render/scene_renderer.h"
#include "frame_report.h"

namespace {

void BM_DrawnFrame(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const auto samples = static_cast<int>(state.range(2));
    auto opened = engine::OffscreenBackend::create(width, height, samples);
    if (!opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    auto backend = std::move(*opened);
    bench::Game game(true, std::nullopt, 1, backend.get());
    game.frames(600);  // past the menu and into the run
    backend->waitForDrawing();
    bench::QuietFrames quiet;
    for (auto _ : state) {
        quiet.run(*game.engine);
        backend->waitForDrawing();
    }
    quiet.report(state);
    const engine::RenderStats& stats = game.engine->renderer()->stats();
    state.counters["draw_calls"] = stats.drawCalls;
    state.counters["objects_drawn"] = stats.worldInstances;
    state.counters["widget_quads"] = stats.widgetQuads;
}
// Arguments: width, height, samples per pixel (the screenshots' 4, and none
// as a window without multisampling draws).
BENCHMARK(BM_DrawnFrame)
    ->ArgNames({"w", "h", "samples"})
    ->Args({360, 640, 4})
    ->Args({1080, 1920, 4})
    ->Args({360, 640, 1})
    ->Args({1080, 1920, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_LongRunMemory(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto opened = engine::OffscreenBackend::create(width, height);
    if (!opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    auto backend = std::move(*opened);
    for (auto _ : state) {
        bench::Game game(true, std::nullopt, 1, backend.get());
        game.frames(600);
        const std::int64_t before = bench::residentKiB();
        game.frames(2400);
        const std::int64_t after = bench::residentKiB();
        state.counters["rss_MiB_at_600"] = static_cast<double>(before) / 1024.0;
        state.counters["rss_MiB_at_3000"] = static_cast<double>(after) / 1024.0;
        state.counters["growth_KiB_per_frame"] = static_cast<double>(after - before) / 2400.0;
    }
}
BENCHMARK(BM_LongRunMemory)->ArgNames({"w", "h"})->Args({360, 640})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
