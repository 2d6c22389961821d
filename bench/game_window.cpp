// The game side of the window benchmark: the game in a desktop window, the
// built-in player at work, vsync off, reporting like bare_window does
// (frame_report.h).
//
//   game_window WxH FRAMES      (run by window_bench under a display)
//
// A frame is measured from one frame's start to the next, so it holds the
// whole frame with its drawing and buffer swap. The first 60 frames (start
// of the scene, first run) are left out of the statistics. Heap allocations
// (operator new, alloc_count.cpp) are counted in steady frames: those that
// create, remove and reload nothing.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "engine/audio/audio_system.h"
#include "engine/platform/desktop_backend.h"
#include "engine/runtime/engine.h"
#include "frame_report.h"
#include "setup/game_setup.h"
#include "support/allocation_count.h"

namespace {

constexpr int kWarmUpFrames = 60;

class BenchApp final : public engine::Application {
public:
    BenchApp(int frames, std::filesystem::path dataDir)
        : frames_(frames), dataDir_(std::move(dataDir)), times_(static_cast<std::size_t>(frames)) {}

    bool init(engine::PlatformBackend& platform) override {
        engine_.emplace(engine::EngineDesc{.assetDir = ZIGZAG_ASSET_DIR,
                                           .dataDir = dataDir_,
                                           .gameName = "zigzag",
                                           .seed = 1,
                                           .out = &out_,
                                           .err = &err_,
                                           .platform = &platform});
        engine::Engine& e = *engine_;
        registerGameComponents(e.registry());
        initializeGame(e);
        if (engine::Status loaded = e.loadInputConfig(std::filesystem::path(ZIGZAG_ASSET_DIR) / "input.json"); !loaded)
            return fail(loaded.error());
        if (engine::Status loaded = e.loadSceneFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json");
            !loaded)
            return fail(loaded.error());
        installAutoplay(e, AutoplayOptions{});
        e.startScene();
        return true;
    }

    bool frame() override {
        engine::Engine& e = *engine_;
        const std::int64_t now = bench::monotonicNanos();
        if (done_ > kWarmUpFrames) times_.add(static_cast<double>(now - last_) / 1e6);
        last_ = now;
        const engine::Scene* scene = &e.scene();
        const std::uint64_t changes = scene->changeCount();
        const std::uint64_t before = allocationCount();
        e.runFrame();
        const std::uint64_t used = allocationCount() - before;
        if (done_ == 0) bench::reportFirstFrame(bench::monotonicNanos());
        if (done_ > kWarmUpFrames && &e.scene() == scene && scene->changeCount() == changes) {
            ++steadyFrames_;
            steadyAllocations_ += used;
        }
        ++done_;
        return done_ <= frames_ + kWarmUpFrames;
    }

    // A window out of sight runs no frames (and none are measured); its sound holds.
    void suspend() override { engine_->audio().setPaused(true); }
    void resume() override { engine_->audio().setPaused(false); }

    void shutdown() override {
        bench::reportSummary(
            times_, bench::residentKiB(),
            steadyFrames_ ? static_cast<double>(steadyAllocations_) / static_cast<double>(steadyFrames_) : -1);
    }

    bool failed() const { return failed_; }

private:
    bool fail(const std::string& error) {
        std::fprintf(stderr, "game_window: %s\n", error.c_str());
        failed_ = true;
        return false;
    }

    int frames_;
    std::filesystem::path dataDir_;
    std::ostringstream out_, err_;
    std::optional<engine::Engine> engine_;
    bench::FrameTimes times_;
    int done_ = 0;
    std::int64_t last_ = 0;
    std::uint64_t steadyFrames_ = 0, steadyAllocations_ = 0;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: game_window WxH FRAMES\n");
        return 2;
    }
    auto platform = engine::DesktopBackend::create({.width = width, .height = height, .vsync = false, .title = "zigzag"});
    if (!platform) {
        std::fprintf(stderr, "game_window: %s\n", platform.error().c_str());
        return 1;
    }
    const auto dataDir = std::filesystem::temp_directory_path() / ("zigzag_window_bench_" + std::to_string(width));
    std::filesystem::remove_all(dataDir);
    BenchApp app(std::atoi(argv[2]), dataDir);
    (*platform)->run(app);
    std::filesystem::remove_all(dataDir);
    return app.failed() ? 1 : 0;
}
