/*
 * Plays a list of timed actions into the running engine, and checks single actions against the
 * registered classes beforehand. On each call, apply scans the whole list and hands every action
 * that has come due to run. Targets are looked up by name at that moment, so an action meets the
 * scene as it then stands. A failed lookup or rejected value goes through fail to the engine's
 * trace, and the remaining actions still get their turn.
 */
#include "app/script_player.h"

#include <string>

#include "engine/core/operation_call.h"
#include "engine/core/scene_file.h"
#include "engine/core/time.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"

using engine::Engine;
using engine::ScriptAction;

// The size is read from actions_, since the parameter has been moved from by then; this relies on
// actions_ being declared before done_.
ScriptPlayer::ScriptPlayer(std::vector<ScriptAction> actions)
    : actions_(std::move(actions)), done_(actions_.size()) {}

void ScriptPlayer::apply(Engine& e) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        // There is no early exit, so times need not ascend: an action at 0.5 listed after one at
        // 2.0 does not wait for it.
        if (done_[i] || !engine::timeReached(e.time(), actions_[i].time)) continue;
        // Marked before running, so an action that fails is reported once and not tried again on
        // the next frame.
        done_[i] = true;
        run(e, actions_[i]);
    }
}

void ScriptPlayer::fail(Engine& e, const ScriptAction& a, const std::string& what) {
    e.trace().error("script: line " + std::to_string(a.line) + ": " + what);
}

void ScriptPlayer::run(Engine& e, const ScriptAction& a) {
    using Kind = ScriptAction::Kind;
    switch (a.kind) {
        case Kind::Tap:
            e.input().pressPointer();
            break;
        case Kind::Key:
            e.input().pressKey(a.name);
            break;
        case Kind::Quit:
            e.quit();
            break;
        case Kind::Click: {
            engine::Button* button = nullptr;
            // Objects with the right name but no Button are passed over; among several that have
            // one, the first visited wins.
            e.scene().forEachObject([&](engine::GameObject& o) {
                if (!button && o.name() == a.name) button = o.getComponent<engine::Button>();
            });
            if (!button) return fail(e, a, "no button on an object named '" + a.name + "'");
            // A player cannot press what is not shown.
            if (!button->gameObject().activeInHierarchy())
                return fail(e, a, "the button on '" + a.name + "' is switched off");
            button->click();
            break;
        }
        case Kind::Call: {
            engine::Component* c = e.scene().findFirstOfClass(a.name);
            if (!c) return fail(e, a, "no component '" + a.name + "' in the scene");
            auto call = engine::resolveOperation(c->classInfo(), a.member, a.argument);
            if (!call) return fail(e, a, call.error());
            engine::invoke(*c, *call);
            break;
        }
        case Kind::Set: {
            engine::Component* c = e.scene().findFirstOfClass(a.name);
            if (!c) return fail(e, a, "no component '" + a.name + "' in the scene");
            const engine::FieldInfo* f = c->classInfo().findField(a.member);
            if (engine::Status set =
                    engine::setFieldFromText(*c, *f, a.argument.value_or(""), &e.scene(), e.assets());
                !set)
                return fail(e, a, "field '" + a.member + "': " + set.error());
            break;
        }
    }
}

// The name is looked up as a class whatever the kind, so this suits Call and Set; a Click carries
// an object's name and would normally be rejected here.
engine::Status validateScriptAction(Engine& e, const ScriptAction& a) {
    const engine::ClassInfo* info = e.registry().find(a.name);
    if (!info) return engine::Error{"unknown class '" + a.name + "'"};
    if (a.kind == ScriptAction::Kind::Call) {
        if (auto call = engine::resolveOperation(*info, a.member, a.argument); !call)
            return engine::Error{call.error()};
    } else if (a.kind == ScriptAction::Kind::Set) {
        const engine::FieldInfo* field = info->findField(a.member);
        if (!field) return engine::Error{"class '" + a.name + "' has no field '" + a.member + "'"};
        if (engine::Status checked =
                engine::checkFieldText(*info, *field, a.argument.value_or(""), *e.sceneFile(), e.assets());
            !checked)
            return engine::Error{"field '" + a.member + "': " + checked.error()};
    }
    return {};
}
