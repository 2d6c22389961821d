// A small world for the run's spine: an engine over a scene of the game
// manager and the path generator, with the game's real tile templates (and a
// bare pickup, so that only the spine's classes are needed), tracing into a
// string that the tests read back line by line.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"
#include "run/CreatePlatform.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "run/register_run.h"
#include "shared/GameWorld.h"

namespace spine_test {

namespace fs = std::filesystem;

// Builds a throwaway asset folder and a small scene on disk, runs an engine over it and turns the
// engine's text trace back into values that tests can compare. Spine owns the folder, the output
// streams and the engine. The engine appends lines to one growing string, and the trace, spawn and
// message helpers re-parse that string or a slice of it. A test's action is parked in a member
// until the engine's input hook runs it, so it takes effect only when a frame is run.
struct TraceLine {
    std::int64_t frame = 0;
    double time = 0;
    std::string kind;
    std::string details;
};

// Expects a frame number, a time and a kind, then free text to the end of the line. For example
// "12 0.2 spawn 7 PlatformLeft 1 0 2" gives frame 12, time 0.2, kind "spawn" and details "7
// PlatformLeft 1 0 2".
inline std::vector<TraceLine> parseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        TraceLine t;
        // A line that does not start with these three fields is skipped, not reported, so other
        // output in the same stream does no harm.
        if (!(fields >> t.frame >> t.time >> t.kind)) continue;
        // Skipping the blanks first keeps the separator out of the details; a line with nothing
        // after its kind leaves them empty.
        std::getline(fields >> std::ws, t.details);
        lines.push_back(std::move(t));
    }
    return lines;
}

inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The process id keeps test processes running side by side apart, and the counter keeps folders
// within one process apart. Removing the path first clears what an earlier process with the same
// id may have left.
inline fs::path freshDir(std::string_view label) {
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path() / ("zigzag_spine_" + std::string(label) + "_" +
                                                      std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct SceneOptions {
    std::uint64_t seed = 1;
    float generatorX = 2;  // the game's own scene puts the first tile at x = 0
    float rateCreatePoint = 20;
    // When false the scene holds only the GameManager, and generator() and listPathIds() must not
    // be called.
    bool withGenerator = true;
    double frameTime = 1.0 / 60.0;
};

// One laid tile, as the trace reported its creation.
struct Spawn {
    std::uint64_t id = 0;
    std::string templateName;
    float x = 0, y = 0, z = 0;
    std::int64_t frame = 0;
};

class Spine {
public:
    explicit Spine(SceneOptions options = {}) : root_(freshDir("world")) {
        // These values are static, so without the reset one test's state would carry over into the
        // next world in the same process.
        GlobalValue::ResetForTests();
        const fs::path assets = root_ / "assets";
        fs::create_directories(assets / "templates");
        for (const char* name : {"PlatformLeft", "PlatformRight", "PlatformLeftDoor", "PlatformRightDoor"})
            fs::copy_file(fs::path(ZIGZAG_ASSET_DIR) / "templates" / (std::string(name) + ".json"),
                          assets / "templates" / (std::string(name) + ".json"));
        fs::copy_file(fs::path(ZIGZAG_ASSET_DIR) / "materials.json", assets / "materials.json");
        std::ofstream(assets / "templates" / "Pickup.json")
            << R"({ "template": "Pickup", "object": { "name": "Pickup" } })";
        fs::create_directories(root_ / "data");

        engine::EngineDesc desc{
            .assetDir = assets,
            .dataDir = root_ / "data",
            .frameTime = options.frameTime,
            .seed = options.seed,
            .trace = true,
            .out = &out_,
            .err = &err_,
        };
        engine_ = std::make_unique<engine::Engine>(std::move(desc));
        // The scene file names its components by class, so both sets are registered before it is
        // loaded.
        engine::registerEngineComponents(engine_->registry());
        registerRunComponents(engine_->registry());
        GameWorld::Bind(*engine_);

        std::ostringstream scene;
        // This piece leaves the objects array and the outer object open; the optional generator is
        // appended after a comma, and the last piece closes both.
        scene
            << R"({ "name": "spine", "objects": [ { "name": "GameManager", "components": [ { "class": "GameManager" } ] })";
        if (options.withGenerator)
            scene << R"(, { "name": "PlatformGenerator", "position": [)" << options.generatorX
                  << R"(, 0, -2], "components": [ { "class": "CreatePlatform",
                  "platformLeft": "PlatformLeft", "platformLeftDoor": "PlatformLeftDoor",
                  "platformRight": "PlatformRight", "platformRightDoor": "PlatformRightDoor",
                  "rateCreatePoint": )"
                  << options.rateCreatePoint << " } ] }";
        scene << "] }";
        const fs::path file = root_ / "scene.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the engine reads it.
        std::ofstream(file) << scene.str();
        if (engine::Status loaded = engine_->loadSceneFile(file); !loaded) ADD_FAILURE() << loaded.error();
        engine_->loadSettings();
        engine_->setInputHook([this](engine::Engine&) {
            if (action_) {
                // The action is moved out and the member cleared before the call, so it runs once
                // and a later frame without an action does not repeat it.
                auto run = std::move(action_);
                action_ = nullptr;
                run();
            }
        });
        engine_->startScene();
    }

    ~Spine() {
        // The engine goes before its folder is deleted. The error code overload keeps a failed
        // removal from throwing out of the destructor.
        engine_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    engine::Engine& engine() { return *engine_; }

    // Runs one frame; `during` runs in its input step, as a script's `call` would.
    void frame(std::function<void()> during = {}) {
        action_ = std::move(during);
        engine_->runFrame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Long enough for any path to be laid at one tile a frame.
    void settle() { frames(45); }

    // Runs `during` inside a frame and returns the trace lines that the call
    // itself wrote (not those of the rest of the frame).
    std::vector<TraceLine> during(std::function<void()> call) {
        // Both offsets are taken inside the input step, right around the call. If the trace holds
        // 500 characters before it and 560 after, only those 60 are parsed.
        std::size_t from = 0, to = 0;
        frame([&] {
            from = out_.str().size();
            call();
            to = out_.str().size();
        });
        return parseTrace(out_.str().substr(from, to - from));
    }

    std::vector<TraceLine> trace() const { return parseTrace(out_.str()); }
    std::vector<TraceLine> traceOf(std::string_view kind) const {
        std::vector<TraceLine> found;
        for (auto& l : trace())
            if (l.kind == kind) found.push_back(l);
        return found;
    }
    // A character offset into the trace; pass it to traceSince() or spawns() to read only what was
    // written later.
    std::size_t mark() const { return out_.str().size(); }
    std::vector<TraceLine> traceSince(std::size_t mark) const { return parseTrace(out_.str().substr(mark)); }
    // The returned reference is to a cached copy that the next call overwrites.
    const std::string& errors() const {
        errText_ = err_.str();
        return errText_;
    }

    std::vector<Spawn> spawns(std::size_t since = 0) const {
        std::vector<Spawn> found;
        for (auto& l : traceSince(since)) {
            if (l.kind != "spawn") continue;
            const auto w = words(l.details);
            // The details hold the id, the template name, then x, y and z; at() throws if a field
            // is absent.
            found.push_back(
                {std::stoull(w.at(0)), w.at(1), std::stof(w.at(2)), std::stof(w.at(3)), std::stof(w.at(4)), l.frame});
        }
        return found;
    }

    CreatePlatform& generator() {
        return *engine_->scene().findObject("PlatformGenerator")->getComponent<CreatePlatform>();
    }
    std::vector<std::uint64_t> listPathIds() {
        std::vector<std::uint64_t> ids;
        // An empty reference becomes 0, so the result keeps the list's length and order.
        for (const auto& ref : generator().listPath) ids.push_back(ref ? ref->id() : 0);
        return ids;
    }

    // Searches whole object trees, not just the roots, and returns null if no object has the id.
    // The scene keeps ownership.
    engine::GameObject* objectById(std::uint64_t id) const {
        for (const auto& r : engine_->scene().roots())
            if (auto* o = find(*r, id)) return o;
        return nullptr;
    }

private:
    static engine::GameObject* find(engine::GameObject& o, std::uint64_t id) {
        if (o.id() == id) return &o;
        for (const auto& c : o.children())
            if (auto* f = find(*c, id)) return f;
        return nullptr;
    }

    fs::path root_;
    std::ostringstream out_, err_;
    mutable std::string errText_;
    // Declared after the streams because the engine holds pointers to them, and members are
    // destroyed in reverse order.
    std::unique_ptr<engine::Engine> engine_;
    std::function<void()> action_;
};

// "ID NAME [ARG]" of a message line.
struct Message {
    std::uint64_t id = 0;
    std::string name;
    std::string arg;
};
inline Message parseMessage(const TraceLine& l) {
    const auto w = words(l.details);
    return {std::stoull(w.at(0)), w.at(1), w.size() > 2 ? w[2] : ""};
}
inline std::vector<Message> messages(const std::vector<TraceLine>& lines, std::string_view name) {
    std::vector<Message> found;
    // The kind is tested first because parseMessage() would throw on details that do not start
    // with a number.
    for (auto& l : lines)
        if (l.kind == "message" && parseMessage(l).name == name) found.push_back(parseMessage(l));
    return found;
}
// "ID TRIGGER" of an anim line; the trigger may hold a space ("hit wall").
inline std::pair<std::uint64_t, std::string> parseAnim(const TraceLine& l) {
    // Only the first space separates, so "12 hit wall" gives 12 and "hit wall".
    const auto space = l.details.find(' ');
    return {std::stoull(l.details.substr(0, space)), l.details.substr(space + 1)};
}

}  // namespace spine_test
