/*
 * Builds one JSON object from the engine's current state and can write it to a file. stateDump
 * gathers frame, time, game state, settings and state machines, and walks the scene from its roots
 * through dumpObject, which appends every object to one flat array. Field values come from each
 * component's class information, so a field registered there appears without changes here. The
 * JSON type keeps insertion order, so the order of the statements is the order of the output.
 */
#include "app/state_dump.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <variant>

#include "engine/core/trace.h"
#include "engine/render/view.h"
#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/widgets.h"
#include "setup/game_setup.h"

namespace {

using Json = nlohmann::ordered_json;

// Where each drawn object sits in the window: its centre in pixels as drawn
// (bend included), null when outside the view; left out when nothing is shown.
struct ScreenProjection {
    // A reference, so this struct must not outlive the scene it was built from.
    const engine::Scene& scene;
    float stepFraction;
    engine::SurfaceSize shown;
};

Json dumpObject(const engine::GameObject& o, const ScreenProjection& screen, Json& list) {
    Json j;
    j["id"] = o.id();
    j["name"] = o.name();
    j["tag"] = o.tag();
    j["active"] = o.activeSelf();
    const engine::Vec3 p = o.position();
    j["position"] = Json::array({p.x, p.y, p.z});
    if (const auto* t = o.getComponent<engine::Text>()) j["text"] = t->text;
    // Two levels of optional: an empty outer one omits the key, an empty inner one writes null.
    if (const auto s = engine::drawnScreenPosition(screen.scene, o, screen.stepFraction, screen.shown.width,
                                                   screen.shown.height))
        j["screen"] = *s ? Json::array({(*s)->x, (*s)->y}) : Json();
    Json comps = Json::object();
    for (const auto& c : o.components()) {
        const engine::ClassInfo& info = c->classInfo();
        // The first of a class under its plain name, later ones as "Class#2", "Class#3"...
        std::string key = info.name;
        for (int n = 2; comps.contains(key); ++n) key = info.name + "#" + std::to_string(n);
        Json fields = Json::object();
        for (const auto& f : info.fields) fields[f.name] = f.write(*c);
        comps[key] = std::move(fields);
    }
    j["components"] = std::move(comps);
    // Appended before the recursion, so a parent precedes its descendants: A with children B and
    // C, where B has child D, gives A, B, D, C. The move empties j, so nothing may read it
    // afterwards.
    list.push_back(std::move(j));
    for (const auto& child : o.children()) dumpObject(*child, screen, list);
    return list;
}

Json settingsDump(engine::Settings& settings) {
    Json out = Json::object();
    for (const auto& [key, value] : settings.values()) {
        // Tested before the value is looked at, so a secret keeps its key in the dump but its
        // value is never copied.
        if (settings.isSecret(key))
            out[key] = "(hidden)";
        else if (const auto* i = std::get_if<std::int64_t>(&value))
            out[key] = *i;
        else
            out[key] = std::get<std::string>(value);
    }
    return out;
}

}  // namespace

Json stateDump(engine::Engine& e, const engine::StateMachines& machines) {
    Json d;
    d["frame"] = e.frame();
    d["time"] = e.nextFrameTime();
    // Adds its fields straight into d, so its place between the neighbouring lines fixes where
    // they appear.
    dumpGameState(d);
    d["settings"] = settingsDump(e.settings());
    Json objects = Json::array();
    // Built once, so all objects are projected with the same step fraction and surface size.
    const ScreenProjection screen{e.scene(), e.physicsStepFraction(), e.platform().surfaceSize()};
    for (const auto& r : e.scene().roots()) dumpObject(*r, screen, objects);
    d["objects"] = std::move(objects);
    d["machines"] = machines.dump();
    return d;
}

engine::Status writeStateDump(engine::Engine& e, const engine::StateMachines& machines,
                              const std::filesystem::path& file) {
    // Opening empties an existing file before the dump is built.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << stateDump(e, machines).dump(2) << '\n';
    if (!out) return engine::Error{"cannot write " + engine::Trace::escaped(file.string())};
    return {};
}
