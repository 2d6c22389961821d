// The game over the shipped assets and scene, as the benchmarks run it, and
// the count of heap allocations in quiet frames (those that create, remove
// and reload nothing).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "run/GlobalValue.h"
#include "setup/game_setup.h"
#include "support/allocation_count.h"

namespace bench {

// Standard output that keeps nothing, as a terminal or a pipe would: the
// game's log lines then cost a benchmark no growing buffer.
class DiscardingStream : public std::ostream {
public:
    DiscardingStream() : std::ostream(&buffer_) {}

private:
    struct Buffer : std::streambuf {
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } buffer_;
};

// One game over the shipped assets and scene, optionally with the built-in player.
struct Game {
    std::filesystem::path dir;
    DiscardingStream out;
    std::ostringstream err;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::StateMachines> machines;  // the scene's machines, as the game runs them

    // `platform`: the backend frames run on (the engine's headless one when null).
    explicit Game(bool autoplay, std::optional<std::int32_t> levels = std::nullopt, std::uint64_t seed = 1,
                  engine::PlatformBackend* platform = nullptr) {
        dir = std::filesystem::temp_directory_path() / ("zigzag_bench_" + std::to_string(seed));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        GlobalValue::ResetForTests();
        engine::EngineDesc desc{
            .assetDir = ZIGZAG_ASSET_DIR,
            .dataDir = dir,
            .seed = seed,
            .out = &out,
            .err = &err,
            .platform = platform,
        };
        engine = std::make_unique<engine::Engine>(std::move(desc));
        registerGameComponents(engine->registry());
        initializeGame(*engine);
        machines = installStateMachines(*engine);
        if (engine::Status loaded =
                engine->loadSceneFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json");
            !loaded)
            throw std::runtime_error(loaded.error());
        if (autoplay) installAutoplay(*engine, AutoplayOptions{levels});
        engine->startScene();
    }
    ~Game() {
        machines.reset();  // it leaves hooks on the engine
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->runFrame();
    }
};

// Counts the allocations of frames that created, removed and reloaded nothing.
struct QuietFrames {
    std::uint64_t frames = 0, allocations = 0;
    void run(engine::Engine& e) {
        const engine::Scene* scene = &e.scene();
        const std::uint64_t before = scene->changeCount();
        const std::uint64_t a = allocationCount();
        e.runFrame();
        const std::uint64_t used = allocationCount() - a;
        if (&e.scene() == scene && e.scene().changeCount() == before) {
            ++frames;
            allocations += used;
        }
    }
    void report(benchmark::State& state) const {
        state.counters["quiet_frames"] = static_cast<double>(frames);
        state.counters["allocs_per_quiet_frame"] =
            frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
    }
};

}  // namespace bench
