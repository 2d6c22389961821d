// Shared pieces of the engine core tests: a temporary folder, an engine over a
// scene given as text, and test-only components that write every step they
// get to one log, so that a test can check what ran and in which order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/core/registry.h"

namespace coretest {

namespace fs = std::filesystem;

// A fresh folder under the system's temp folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

void writeFile(const fs::path& file, std::string_view text);
std::string readFile(const fs::path& file);
fs::path testAssetDir();

// Entries "LABEL:STEP@FRAME", in the order the steps ran.
std::vector<std::string>& stepLog();
// Position of an entry in the log, or -1.
std::ptrdiff_t logIndex(std::string_view entry);
bool logged(std::string_view entry);

// Records its creation, enable, disable, start-up, physics and frame steps.
class Recorder : public engine::Component {
public:
    std::string label;
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
    void note(std::string_view step) const;
};

// Operations reached by messages: "Ping" takes nothing, "Hit" a float.
class Receiver : public engine::Component {
public:
    std::string label;
    void Ping();
    void Hit(float amount);
};

// Copies a template into the scene in the frame step of frame `atFrame`.
class Spawner : public engine::Component {
public:
    engine::TemplateRef tpl;
    std::int32_t atFrame = -1;
    engine::Vec3 position{};
    engine::ObjectRef spawned;
    void update() override;
};

// Starts a timed routine in the frame step of frame `atFrame`; records the
// frames it resumes in. With `chain`, each resume waits one more frame, twice.
class Waiter : public engine::Component {
public:
    float seconds = 0;
    std::int32_t atFrame = -1;
    bool chain = false;
    std::vector<std::int64_t> resumed;
    bool resumedInsideCall = false;
    void update() override;

private:
    void resume();
    bool inCall_ = false;
};

// Asks for the removal of `target` (itself when unset) in frame `atFrame`.
class Remover : public engine::Component {
public:
    std::int32_t atFrame = -1;
    float delay = 0;
    engine::ObjectRef target;
    void update() override;
};

// Counts creations and start-ups in statics, which outlive scene reloads.
class Counter : public engine::Component {
public:
    static inline int created = 0;
    static inline int started = 0;
    std::int32_t value = 0;
    void onCreate() override { ++created; }
    void start() override { ++started; }
};

// Asks for a reload of the scene in frame `atFrame`.
class Reloader : public engine::Component {
public:
    std::int32_t atFrame = -1;
    void update() override;
};

// Writes a stored setting in frame `atFrame`: `text` when it is not empty, else `value`.
class SettingWriter : public engine::Component {
public:
    std::string key;
    std::int32_t value = 0;
    std::string text;
    std::int32_t atFrame = -1;
    void update() override;
};

void registerTestComponents(engine::Registry& registry);

struct TraceLine {
    std::int64_t frame = 0;
    std::string time;
    std::string kind;
    std::string details;
};
std::vector<TraceLine> parseTrace(const std::string& text);

// A headless, traced engine over one scene file written from `sceneJson`,
// with the engine's and the test components registered; the scene is started.
class Rig {
public:
    explicit Rig(std::string_view sceneJson, double dt = 0.1, const std::string& settingsJson = "");
    engine::Engine& e() { return *engine_; }
    engine::GameObject& object(std::string_view name);
    void frames(int count);
    std::vector<TraceLine> trace() const { return parseTrace(out.str()); }
    // DETAILS of every trace line of this kind.
    std::vector<std::string> traced(std::string_view kind) const;
    fs::path dataDir() const { return dir / "data"; }

    TempDir dir;
    std::ostringstream out, err;

private:
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace coretest
