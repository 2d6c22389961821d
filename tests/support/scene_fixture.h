// A throwaway asset folder, data folder and scene for tests that run real
// frames on a hand-written scene: write the files, start, step.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() /
               ("zigzag-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(root / "assets" / "templates");
        std::filesystem::create_directories(root / "data");
    }
    void TearDown() override {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void writeFile(const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }

    // Builds the engine and loads `sceneJson`; `registerClasses` adds the game's classes.
    void start(const std::string& sceneJson, const std::function<void(engine::Registry&)>& registerClasses,
               double frameTime = 1.0 / 60.0, std::uint64_t seed = 7) {
        writeFile("scene.json", sceneJson);
        engine::EngineDesc desc{
            .assetDir = assetDir.empty() ? root / "assets" : assetDir,
            .dataDir = dataDir.empty() ? root / "data" : dataDir,
            .frameTime = frameTime,
            .seed = seed,
            .trace = traceOn,
            .verbose = verboseOn,
            .out = &out,
            .err = &err,
            .platform = platform,
        };
        engine = std::make_unique<engine::Engine>(std::move(desc));
        registerClasses(engine->registry());
        // The game's registration brings the engine's classes along; classes
        // tested alone need them added.
        if (!engine->registry().find("Text")) engine::registerEngineComponents(engine->registry());
        const engine::Status loaded = engine->loadSceneFile(root / "scene.json");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        if (beforeSceneStart) beforeSceneStart();
        engine->startScene();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->runFrame();
    }

    template <class T>
    T& first() {
        T* t = engine->scene().findFirst<T>();
        EXPECT_TRUE(t != nullptr);
        return *t;
    }

    engine::Material& material(const std::string& name) {
        auto found = engine->assets().findMaterial(name);
        EXPECT_TRUE(found.ok()) << found.error();
        return **found;
    }

    // How many trace lines so far are of KIND with exactly DETAILS.
    int traced(const std::string& kind, const std::string& details = "") const {
        int n = 0;
        for (const std::string& line : logLines()) {
            // Skip "FRAME TIME ".
            const auto first = line.find(' ');
            const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
            if (second == std::string::npos) continue;
            const std::string rest = line.substr(second + 1);
            if (rest == (details.empty() ? kind : kind + " " + details)) ++n;
        }
        return n;
    }

    // The log's lines so far, in order.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path root;
    std::filesystem::path assetDir;  // the throwaway folder under `root` when empty
    std::filesystem::path dataDir;   // root/data when empty
    bool traceOn = false;            // trace lines ("FRAME TIME KIND DETAILS") instead of bare log lines
    bool verboseOn = false;          // bare log lines on `out` without the trace (the game's -v)
    engine::PlatformBackend* platform = nullptr;  // the engine's headless one when null; outlives `engine`
    std::function<void()> beforeSceneStart;  // runs once the scene file is read, before its first load
    std::ostringstream out, err;
    std::unique_ptr<engine::Engine> engine;
};
