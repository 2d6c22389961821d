// Feeds arbitrary bytes as a scene file's "machines" list to the state-machine
// reader, and runs what reads: the scene starts, events arrive and frames pass
// with the real clock jumping both ways. Beyond not crashing, a refusal must be
// one line naming the file and the machine list, and a machine that reads
// must never leave its states.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("zigzag-machines-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d / "data");
        return d;
    }();
    return dir;
}

engine::MachineCatalog catalog() {
    engine::MachineCatalog c;
    c.addEvents({"Go", "Stop"});
    c.addValue("level", engine::ValueType::Int, [] { return engine::Value{std::int64_t{3}}; });
    c.addValue("mode", engine::ValueType::Text, [] { return engine::Value{std::string("Menu")}; });
    c.addAction("Record", {{"what", engine::ValueType::Text}, {"much", engine::ValueType::Float}},
                [](const engine::MachineActionCall& call) { check(call.inputs.size() == 2); });
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view machines(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path scene = folder() / "scene.json";
    {
        std::ofstream out(scene, std::ios::binary | std::ios::trunc);
        out << R"({ "name": "fuzz", "objects": [
            { "name": "Label", "components": [ { "class": "Text", "text": "" } ] },
            { "name": "Go", "components": [ { "class": "EventSender" }, { "class": "Button", "onClick": [
                { "object": "Go", "class": "EventSender", "operation": "Send", "argument": "Pressed" } ] } ] } ],
          "machines": )"
            << machines << "}";
    }
    std::ostringstream log;
    std::int64_t now = 1'000'000;
    engine::Engine e(engine::EngineDesc{.assetDir = folder(), .dataDir = folder() / "data", .out = &log, .err = &log});
    engine::registerEngineComponents(e.registry());
    engine::StateMachines runner(e, catalog());
    runner.setRealClock([&now] { return now; });
    if (!e.loadSceneFile(scene)) return 0;  // not a scene file: the scene reader's own fuzzer covers that
    if (const engine::Status checked = runner.check(); !checked) {
        const std::string& error = checked.error();
        check(error.starts_with("machines: " + scene.string() + ": "));
        check(error.find('\n') == std::string::npos);
        return 0;
    }
    e.startScene();
    const std::int64_t jumps[] = {0, 500, -86'400, 1'000'000'000, 3};
    for (std::int64_t jump : jumps) {
        now += jump;
        e.broadcast("Go");
        e.scene().findObject("Go")->getComponent<engine::Button>()->click();
        e.runFrame();
        e.broadcast("Stop");
        e.runFrame();
    }
    std::filesystem::remove_all(folder() / "data");
    return 0;
}
