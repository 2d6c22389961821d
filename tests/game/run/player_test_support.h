// A small world for the figure's tests: one engine over the game's assets, a
// scene written into a fresh data folder, tracing into a string.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/physics/physics.h"
#include "run/GlobalValue.h"
#include "setup/game_setup.h"

namespace player_test {

// Builds an engine around a hand-written scene and lets a test step it, tap in it and read what it
// traced. World writes, loads and starts the scene in its constructor; after that frames and
// tapFrame advance it through runFrame, while object and component reach into the live scene.
// linesDuring cuts out the trace text produced by a callback, and the free ofKind narrows such
// lines to one kind.
inline std::filesystem::path freshDir(std::string_view label) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("zigzag_" + std::string(label) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids get reused, so a folder of the same name may be left from an earlier process.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct World {
    std::filesystem::path dir;
    std::ostringstream out, err;
    std::unique_ptr<engine::Engine> engine;
    bool tapNext = false;

    // `objects` is the JSON list of the scene's objects.
    explicit World(const std::string& objects, double frameTime = 0.02) : dir(freshDir("world")) {
        // The globals outlive a World, so values set by an earlier test would otherwise carry over
        // into this one.
        GlobalValue::ResetForTests();
        engine::EngineDesc desc{
            .assetDir = ZIGZAG_ASSET_DIR,
            .dataDir = dir,
            .frameTime = frameTime,
            .fixedStep = 0.02,
            .seed = 7,
            .trace = true,
            .out = &out,
            .err = &err,
        };
        engine = std::make_unique<engine::Engine>(std::move(desc));
        registerGameComponents(engine->registry());
        initializeGame(*engine);
        const auto file = dir / "scene.json";
        // The temporary stream closes at the end of this statement, so the file is complete when
        // it is loaded below.
        std::ofstream(file) << R"({ "name": "test", "objects": )" << objects << "}";
        if (engine::Status loaded = engine->loadSceneFile(file); !loaded) ADD_FAILURE() << loaded.error();
        engine->setInputHook([this](engine::Engine& e) {
            // The flag is cleared right after it is read, so one tapFrame gives one press and
            // later frames run without it.
            if (tapNext) e.input().pressPointer();
            tapNext = false;
        });
        engine->startScene();
    }
    ~World() {
        // Released before the deletion, so the engine is gone by the time its data folder is.
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->runFrame();
    }
    void tapFrame() {
        tapNext = true;
        engine->runFrame();
    }
    engine::GameObject& object(std::string_view name) {
        engine::GameObject* o = engine->scene().findObject(name);
        EXPECT_NE(o, nullptr) << "no object " << name;
        return *o;
    }
    template <class T>
    T& component(std::string_view objectName) {
        T* c = object(objectName).getComponent<T>();
        EXPECT_NE(c, nullptr) << "no such component on " << objectName;
        return *c;
    }
    // Trace lines written while `fn` runs.
    std::vector<std::string> linesDuring(const std::function<void()>& fn) {
        const std::size_t mark = out.str().size();
        fn();
        std::vector<std::string> lines;
        std::istringstream in(out.str().substr(mark));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// The trace lines of KIND, with the frame and time stripped: "sound HitWall 0.45".
inline std::vector<std::string> ofKind(const std::vector<std::string>& lines, std::string_view kind) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string frame, time, k;
        in >> frame >> time >> k;
        if (k != kind) continue;
        // Starting behind the two number fields keeps the kind from matching inside them: for "12
        // 0.24 sound HitWall 0.45" the search starts at 2 + 4 + 1 = 7 and finds "sound" at 8.
        const auto at = line.find(k, frame.size() + time.size() + 1);
        found.push_back(line.substr(at));
    }
    return found;
}

}  // namespace player_test
