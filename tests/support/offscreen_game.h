// The game's own scene on the offscreen backend, for tests that read what a
// player sees as pixels with no display: a data folder of the fixture's own,
// the game's classes and start-up, and one log of what the run printed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "engine/platform/offscreen_backend.h"
#include "engine/runtime/engine.h"
#include "setup/game_setup.h"

namespace pictures {

// `Base` is ::testing::Test or a parameterised test.
template <class Base = ::testing::Test>
class OffscreenGame : public Base {
protected:
    OffscreenGame() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("zigzag-offscreen-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    }
    void TearDown() override {
        stopGame();
        backend_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The offscreen backend at `width` x `height` pixels; fails the test
    // where no GL can be opened.
    void openBackend(int width, int height) {
        auto opened = engine::OffscreenBackend::create(width, height);
        ASSERT_TRUE(opened.ok()) << opened.error();
        backend_ = std::move(*opened);
    }

    // Starts the game's scene afresh on an empty data folder, holding
    // `settings` as settings.json when given; `beforeLoad` runs after the
    // game's start-up and before the scene loads, `beforeStart` once it has
    // loaded and before its start-up steps.
    using Hook = std::function<void(engine::Engine&)>;
    void startGame(const std::string& settings = "", const Hook& beforeLoad = {}, const Hook& beforeStart = {}) {
        stopGame();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (!settings.empty()) std::ofstream(dir_ / "settings.json") << settings;
        engine_ = std::make_unique<engine::Engine>(engine::EngineDesc{
            .assetDir = ZIGZAG_ASSET_DIR,
            .dataDir = dir_,
            .seed = 7,
            .out = &log_,
            .err = &log_,
            .platform = platform_ ? platform_ : backend_.get(),
        });
        registerGameComponents(engine_->registry());
        initializeGame(*engine_);
        if (beforeLoad) beforeLoad(*engine_);
        ASSERT_TRUE(engine_->loadSceneFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok())
            << log_.str();
        if (beforeStart) beforeStart(*engine_);
        engine_->startScene();
    }
    // Ends the engine before the backend it draws on; a test that keeps more
    // on the engine drops it first.
    virtual void stopGame() { engine_.reset(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine_->runFrame();
    }

    std::filesystem::path dir_;
    std::ostringstream log_;
    std::unique_ptr<engine::OffscreenBackend> backend_;
    // Another platform for the engine, drawing on backend_'s surface (one
    // that also reports device events); backend_ itself when null.
    engine::PlatformBackend* platform_ = nullptr;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace pictures
