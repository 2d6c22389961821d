/*
 * Turns the scene file's reaction list into checked records and carries them out when their event
 * is broadcast. readSceneReactions validates the list against the file's own objects and yields
 * either all of it or one error; onCreate stores the result and hooks the engine's event listener.
 * A broadcast then reaches react through the static instance, react hands matching actions to run,
 * and run looks up the target afresh in the live scene. start shares showSetting with run, so
 * stored values are displayed once without waiting for an event.
 */
#include "shared/SceneReactions.h"

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/operation_call.h"
#include "engine/core/scene.h"
#include "engine/core/scene_file.h"
#include "engine/ui/widgets.h"
#include "shared/SceneEvents.h"
#include "shared/StoredSettings.h"

namespace {

using engine::GameObject;
using engine::Json;

// "Name" or "Name/child/path": the first object called Name, depth first,
// then the path below it.
std::optional<std::string> argumentText(const Json& a, std::string& out) {
    // The argument travels as text whatever its JSON form: "Gold" stays as it is, 3 becomes "3"
    // and [1, 2.5] becomes "1,2.5". Other forms, such as true, null or a list of three, are
    // refused.
    if (a.is_string()) {
        out = a.get<std::string>();
    } else if (a.is_number()) {
        out = a.dump();
    } else if (a.is_array() && a.size() == 2 && a[0].is_number() && a[1].is_number()) {
        out = a[0].dump() + "," + a[1].dump();
    } else {
        return "argument: expected a number, a word or a pair [x, y]";
    }
    return std::nullopt;
}

// Refuses the first key outside `keys`, so a misspelt optional key is reported instead of being
// silently ignored. `j` must be an object, which the callers check beforehand.
std::optional<std::string> onlyKeys(const Json& j, std::initializer_list<std::string_view> keys) {
    for (auto& [key, value] : j.items()) {
        (void)value;
        bool known = false;
        for (std::string_view k : keys) known = known || key == k;
        if (!known) return "unknown key '" + key + "'";
    }
    return std::nullopt;
}

// A missing key, a value of another type and an empty string give the same error, and `out` is
// then left untouched. The contains test must come first: indexing a const Json with an absent key
// is undefined.
std::optional<std::string> needString(const Json& j, const char* key, std::string& out) {
    if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty())
        return std::string("needs a \"") + key + "\" string";
    out = j[key].get<std::string>();
    return std::nullopt;
}

// Reads an action object, whose single key is its kind and whose value holds the details. Fields
// are filled as they are checked, so `out` is meaningful only when nullopt comes back.
std::optional<std::string> readAction(const Json& j, const engine::SceneFile& file, ReactionAction& out) {
    if (!j.is_object() || j.size() != 1) return "expected one of { \"call\" }, { \"setActive\" }, { \"showSetting\" }";
    const std::string kind = j.begin().key();
    const Json& body = j.begin().value();
    if (!body.is_object()) return "'" + kind + "': expected an object";
    auto within = [&](std::optional<std::string> e) -> std::optional<std::string> {
        if (e) return "'" + kind + "': " + *e;
        return std::nullopt;
    };
    // The target is read and looked up before the kinds are told apart, as they all need one. The
    // search runs over the file's roots, not the live scene.
    if (auto e = within(needString(body, "object", out.object))) return e;
    const GameObject* target = engine::findByPath(file.roots, out.object);
    if (!target) return within("no object '" + out.object + "' in the scene");

    if (kind == "call") {
        out.kind = ReactionAction::Kind::Call;
        if (auto e = within(onlyKeys(body, {"object", "class", "operation", "argument"}))) return e;
        if (auto e = within(needString(body, "class", out.className))) return e;
        if (auto e = within(needString(body, "operation", out.operation))) return e;
        if (body.contains("argument")) {
            std::string text;
            if (auto e = within(argumentText(body["argument"], text))) return e;
            out.argument = std::move(text);
        }
        const engine::Component* c = target->findComponentOfClass(out.className);
        if (!c) return within("object '" + out.object + "' has no component '" + out.className + "'");
        // The resolved call is dropped: resolving it here only proves that the class has the
        // operation and accepts the argument. run resolves it again against the live component.
        if (auto call = engine::resolveOperation(c->classInfo(), out.operation, out.argument); !call)
            return within(call.error());
    } else if (kind == "setActive") {
        out.kind = ReactionAction::Kind::SetActive;
        if (auto e = within(onlyKeys(body, {"object", "active"}))) return e;
        if (!body.contains("active") || !body["active"].is_boolean())
            return within("needs \"active\": true or false");
        out.active = body["active"].get<bool>();
    } else if (kind == "showSetting") {
        out.kind = ReactionAction::Kind::ShowSetting;
        if (auto e = within(onlyKeys(body, {"object", "key"}))) return e;
        if (auto e = within(needString(body, "key", out.key))) return e;
        if (!target->getComponent<engine::Text>()) return within("object '" + out.object + "' has no Text");
    } else {
        return "unknown action '" + kind + "'";
    }
    return std::nullopt;
}

}  // namespace

// Stops at the first error and discards what was read so far, so callers never see a partial list;
// a file without the key gives an empty one. Positions in messages count from 0: a fault in the
// second reaction reads "reaction 1".
std::variant<std::vector<Reaction>, std::string> readSceneReactions(const engine::SceneFile& file) {
    std::vector<Reaction> out;
    auto it = file.extra.find("reactions");
    if (it == file.extra.end()) return out;
    const std::string label = "reactions: " + (file.file.empty() ? file.name : file.file.string());
    if (!it->is_array()) return label + ": expected a list";
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& r = (*it)[i];
        const std::string at = label + ": reaction " + std::to_string(i);
        if (!r.is_object()) return at + ": expected { \"event\", \"actions\" }";
        if (auto e = onlyKeys(r, {"event", "actions"})) return at + ": " + *e;
        Reaction reaction;
        if (auto e = needString(r, "event", reaction.event)) return at + ": " + *e;
        if (!r.contains("actions") || !r["actions"].is_array()) return at + " ('" + reaction.event + "'): needs an \"actions\" list";
        const Json& actions = r["actions"];
        for (std::size_t k = 0; k < actions.size(); ++k) {
            ReactionAction action;
            if (auto e = readAction(actions[k], file, action))
                return at + " ('" + reaction.event + "'): action " + std::to_string(k) + ": " + *e;
            reaction.actions.push_back(std::move(action));
        }
        out.push_back(std::move(reaction));
    }
    return out;
}

std::optional<std::string> checkSceneReactions(engine::Engine& engine) {
    const engine::SceneFile* file = engine.sceneFile();
    if (!file) return std::nullopt;
    auto r = readSceneReactions(*file);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return std::nullopt;
}

void SceneReactions::onCreate() {
    instance = this;
    // Cleared first, so that a failed read leaves an empty list: a listener set by an earlier
    // scene then finds nothing to run.
    reactions_.clear();
    if (const engine::SceneFile* file = engine().sceneFile()) {
        auto r = readSceneReactions(*file);
        if (auto* e = std::get_if<std::string>(&r)) {
            engine().trace().error(*e);  // the scene reacts to nothing rather than to half its list
            return;
        }
        reactions_ = std::move(std::get<std::vector<Reaction>>(r));
    }
    // The listener outlives this scene; it answers only while a SceneReactions lives.
    engine().setEventListener([](std::string_view event) {
        if (SceneReactions* self = instance.get()) self->react(event);
    });
}

void SceneReactions::start() {
    for (const Reaction& reaction : reactions_)
        for (const ReactionAction& action : reaction.actions)
            if (action.kind == ReactionAction::Kind::ShowSetting) showSetting(action, reaction.event);
}

void SceneReactions::SendEvent(const std::string& event) { SceneEvents::Broadcast(event); }

void SceneReactions::react(std::string_view event) {
    // An action may destroy this component's object, and reactions_ with it. The reference is
    // checked after each action so that the loops end before touching freed memory.
    const engine::ObjectRef self(&gameObject());
    for (const Reaction& reaction : reactions_) {
        if (reaction.event != event) continue;
        for (const ReactionAction& action : reaction.actions) {
            run(reaction, action);
            if (!self.get()) return;
        }
    }
}

void SceneReactions::showSetting(const ReactionAction& action, std::string_view event) {
    GameObject* o = engine::findByPath(engine().scene().roots(), action.object);
    engine::Text* text = o ? o->getComponent<engine::Text>() : nullptr;
    if (!text) {
        engine().trace().error("reactions: '" + std::string(event) + "': no Text on '" + action.object + "'");
        return;
    }
    text->text = std::to_string(StoredSettings::GetInt(action.key, 0));
}

void SceneReactions::run(const Reaction& reaction, const ReactionAction& action) {
    if (action.kind == ReactionAction::Kind::ShowSetting) return showSetting(action, reaction.event);
    // Looked up at each run because the scene may have changed since the file was read. A miss is
    // logged and the reaction's remaining actions still run.
    GameObject* o = engine::findByPath(engine().scene().roots(), action.object);
    if (!o) {
        engine().trace().error("reactions: '" + reaction.event + "': no object '" + action.object + "'");
        return;
    }
    if (action.kind == ReactionAction::Kind::SetActive) return o->setActive(action.active);
    // A missing component becomes an empty error, so it shares the report below with an operation
    // that no longer resolves. `call` therefore holds a value only when `c` is non-null, which the
    // invoke at the end relies on.
    engine::Component* c = o->findComponentOfClass(action.className);
    // The argument was checked when the file was read; the object may have changed since.
    auto call = c ? engine::resolveOperation(c->classInfo(), action.operation, action.argument)
                  : engine::Result<engine::OperationCall>(engine::Error{});
    if (!call) {
        engine().trace().error("reactions: '" + reaction.event + "': no " + action.className + "." +
                               action.operation + " on '" + action.object + "'");
        return;
    }
    engine::invoke(*c, *call);
}

void SceneReactions::registerClass(engine::Registry& registry) {
    registry.add<SceneReactions>("SceneReactions").op("SendEvent", &SceneReactions::SendEvent);
}
