/*
 * Sets up a running engine for the tests and records what happens in it. Rig's constructor empties
 * the step log, writes its files into its own temporary folder, registers the components, then
 * loads and starts the scene. A test next advances frames and looks at the log, the parsed trace
 * or the objects. Most of the test components wait until the world's frame equals their atFrame
 * and then do one thing. The log is a single list for the whole process, so building a second Rig
 * wipes the entries of the first.
 */
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/core/field_codec.h"
#include "engine/core/scene_file.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"

namespace coretest {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "zigzag-core-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temp folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored; an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, std::string_view text) {
    // Makes missing parents first, which lets Rig write into its data folder before anything else
    // has created it.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened adds no characters, so a missing file and an empty one both
    // come back as "".
    text << in.rdbuf();
    return text.str();
}

fs::path testAssetDir() { return fs::path(ZIGZAG_TEST_DATA_DIR) / "assets"; }

std::vector<std::string>& stepLog() {
    static std::vector<std::string> log;
    return log;
}

std::ptrdiff_t logIndex(std::string_view entry) {
    const auto& log = stepLog();
    // Finds the first match: a step logged twice is reported at its earlier position.
    const auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : it - log.begin();
}

bool logged(std::string_view entry) { return logIndex(entry) >= 0; }

void Recorder::note(std::string_view step) const {
    const engine::Scene* scene = gameObject().scene();
    // Label "a" starting in frame 3 gives "a:start@3"; an object outside a scene gets frame -1.
    stepLog().push_back(label + ":" + std::string(step) + "@" + std::to_string(scene ? scene->world().frame() : -1));
}
void Recorder::onCreate() { note("onCreate"); }
void Recorder::onEnable() { note("onEnable"); }
void Recorder::onDisable() { note("onDisable"); }
void Recorder::start() { note("start"); }
void Recorder::update() { note("update"); }
// The entry says "fixed", not the method's name, and tests must look for that text.
void Recorder::fixedUpdate() { note("fixed"); }

void Receiver::Ping() { stepLog().push_back(label + ":Ping"); }
void Receiver::Hit(float amount) {
    char buf[32];
    // Two decimals give a predictable entry: 2.5 is logged as "Hit(2.50)". Receiver entries carry
    // no frame.
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(amount));
    stepLog().push_back(label + ":Hit(" + buf + ")");
}

void Spawner::update() {
    if (world().frame() == atFrame && tpl) spawned = engine::ObjectRef(world().instantiate(*tpl.value, position));
}

void Waiter::update() {
    if (world().frame() != atFrame) return;
    // The flag is up only while startRoutine runs, so resume() can tell a callback made inside
    // that call from a later one.
    inCall_ = true;
    startRoutine(engine::Wait::forSeconds(seconds), [this] { resume(); });
    inCall_ = false;
}

void Waiter::resume() {
    if (inCall_) resumedInsideCall = true;
    resumed.push_back(world().frame());
    stepLog().push_back("waiter:resumed@" + std::to_string(world().frame()));
    // The resume is counted before this check, so a chain waits again at sizes 1 and 2 and stops
    // at 3 resumes in all.
    if (chain && resumed.size() < 3) {
        inCall_ = true;
        startRoutine(engine::Wait::nextFrame(), [this] { resume(); });
        inCall_ = false;
    }
}

void Remover::update() {
    if (world().frame() != atFrame) return;
    engine::GameObject* victim = target ? target.get() : &gameObject();
    world().destroy(*victim, delay);
}

void Reloader::update() {
    if (world().frame() == atFrame) world().reloadScene();
}

void SettingWriter::update() {
    if (world().frame() != atFrame) return;
    // Empty text selects the integer, so this component cannot store an empty string.
    if (text.empty())
        world().get<engine::Settings>().setInt(key, value);
    else
        world().get<engine::Settings>().setString(key, text);
}

// These strings are the names scene files use. Spawner's tpl appears as "template", a word C++
// reserves.
void registerTestComponents(engine::Registry& registry) {
    registry.add<Recorder>("Recorder").field("label", &Recorder::label);
    registry.add<Receiver>("Receiver")
        .field("label", &Receiver::label)
        .op("Ping", &Receiver::Ping)
        .op("Hit", &Receiver::Hit);
    registry.add<Spawner>("Spawner")
        .field("template", &Spawner::tpl)
        .field("atFrame", &Spawner::atFrame)
        .field("position", &Spawner::position);
    registry.add<Waiter>("Waiter")
        .field("seconds", &Waiter::seconds)
        .field("atFrame", &Waiter::atFrame)
        .field("chain", &Waiter::chain);
    registry.add<Remover>("Remover")
        .field("atFrame", &Remover::atFrame)
        .field("delay", &Remover::delay)
        .field("target", &Remover::target);
    registry.add<Counter>("Counter").field("value", &Counter::value);
    registry.add<Reloader>("Reloader").field("atFrame", &Reloader::atFrame);
    registry.add<SettingWriter>("SettingWriter")
        .field("key", &SettingWriter::key)
        .field("value", &SettingWriter::value)
        .field("text", &SettingWriter::text)
        .field("atFrame", &SettingWriter::atFrame);
}

std::vector<TraceLine> parseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        TraceLine t;
        // A line splits into frame, time and kind; whatever follows, spaces included, becomes
        // details. Time stays text, so tests can compare it exactly as printed.
        words >> t.frame >> t.time >> t.kind;
        std::getline(words >> std::ws, t.details);
        lines.push_back(std::move(t));
    }
    return lines;
}

Rig::Rig(std::string_view sceneJson, double dt, const std::string& settingsJson) {
    // Must precede the load and start below, or this scene's own first steps would be lost.
    stepLog().clear();
    if (!settingsJson.empty()) writeFile(dataDir() / "settings.json", settingsJson);
    // The engine keeps pointers to out and err. Rig declares engine_ last, so it is destroyed
    // before the streams and the folder it uses.
    engine::EngineDesc desc{
        .assetDir = testAssetDir(),
        .dataDir = dataDir(),
        .frameTime = dt,
        .seed = 1,
        .trace = true,
        .out = &out,
        .err = &err,
    };
    engine_ = std::make_unique<engine::Engine>(std::move(desc));
    // Both sets are registered before the load, since the scene refers to components by these
    // names.
    engine::registerEngineComponents(engine_->registry());
    registerTestComponents(engine_->registry());
    const fs::path file = dir / "scene.json";
    writeFile(file, sceneJson);
    if (engine::Status loaded = engine_->loadSceneFile(file); !loaded) throw std::runtime_error(loaded.error());
    engine_->startScene();
}

engine::GameObject& Rig::object(std::string_view name) {
    engine::GameObject* o = engine_->scene().findObject(name);
    if (!o) throw std::runtime_error("no object " + std::string(name));
    return *o;
}

void Rig::frames(int count) {
    for (int i = 0; i < count; ++i) engine_->runFrame();
}

std::vector<std::string> Rig::traced(std::string_view kind) const {
    std::vector<std::string> details;
    for (const auto& t : trace())
        if (t.kind == kind) details.push_back(t.details);
    return details;
}

}  // namespace coretest
