// A headless, traced engine over a scene written to its own temp folder, for
// tests of components on a small scene: the rig owns the folder (removed at the
// end, after the engine) and the trace's text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"
#include "support/trace_details.h"

namespace test_support {

class EngineRig {
public:
    // Makes TEMP/zigzag-NAME-<random>/data for the stored settings.
    explicit EngineRig(std::string_view name) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("zigzag-" + std::string(name) + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_ / "data");
    }
    ~EngineRig() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    void writeScene(const std::string& sceneJson) const { std::ofstream(dir_ / "scene.json") << sceneJson; }

    // Makes the engine from `desc` (its data folder, trace and streams are the
    // rig's), registers the engine's classes and then `registerMore`'s, loads
    // DIR/scene.json and starts it. A scene that does not load throws.
    void start(engine::EngineDesc desc, const std::function<void(engine::Registry&)>& registerMore = {}) {
        desc.dataDir = dir_ / "data";
        desc.trace = true;
        desc.out = &out;
        desc.err = &err;
        engine_ = std::make_unique<engine::Engine>(std::move(desc));
        engine::registerEngineComponents(engine_->registry());
        if (registerMore) registerMore(engine_->registry());
        if (engine::Status loaded = engine_->loadSceneFile(dir_ / "scene.json"); !loaded)
            throw std::runtime_error(loaded.error());
        engine_->startScene();
    }
    // Ends the engine (and its scene) before the rig's other state goes.
    void stop() { engine_.reset(); }

    engine::Engine& e() { return *engine_; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine_->runFrame();
    }

    // DETAILS of the trace lines of KIND, in order.
    std::vector<std::string> traced(const std::string& kind) const { return tracedDetails(out.str(), kind); }
    void clearTrace() { out.str(""); }

    // The left sample of the next stereo frame the shared mixer renders.
    std::int16_t nextMixedSample() const {
        std::array<std::int16_t, 2> frame{};
        engine_->audio().mixer().mix(frame, 44100);
        return frame[0];
    }
    std::size_t voices() const { return engine_->audio().mixer().activeVoices(); }

    std::ostringstream out, err;

private:
    std::filesystem::path dir_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace test_support
