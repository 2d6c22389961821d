/*
 * Registers the fields of the text, image and button widgets, translates button handlers to and
 * from JSON, and runs them on a click. Reading a handler proves that its object, component and
 * operation fit together, but stores only the reference and the names. A click therefore looks
 * them up again, and skips a handler whose target no longer resolves. Scene handlers run before
 * the listeners.
 */
#include "engine/ui/widgets.h"

#include "engine/core/field_codec.h"
#include "engine/core/object.h"
#include "engine/core/operation_call.h"
#include "engine/ui/layout.h"

namespace engine {

// Reserving up front lets later texts up to this length be assigned without growing the buffer.
void Text::onCreate() { text.reserve(kReservedLength); }

void Text::registerClass(Registry& registry) { registry.add<Text>("Text").field("text", &Text::text); }

void Image::registerClass(Registry& registry) { registry.add<Image>("Image").field("picture", &Image::picture); }

// Fields are filled in as the checks proceed, so after an error v may be partly overwritten.
Status FieldCodec<ButtonHandler>::read(ButtonHandler& v, const Json& j, const FieldContext& ctx) {
    if (!j.is_object()) return Error{"expected { \"object\", \"class\", \"operation\" [, \"argument\"] }"};
    for (auto& [key, value] : j.items())
        if (key != "object" && key != "class" && key != "operation" && key != "argument")
            return Error{"unknown handler key '" + key + "'"};
    if (!j.contains("object") || !j.contains("class") || !j.contains("operation") || !j["class"].is_string() ||
        !j["operation"].is_string())
        return Error{"a handler needs \"object\", \"class\" and \"operation\""};
    if (Status e = FieldCodec<ObjectRef>::read(v.object, j["object"], ctx); !e) return e;
    v.className = j["class"].get<std::string>();
    v.operation = j["operation"].get<std::string>();
    // Drops an argument left from an earlier value when the JSON has none.
    v.argument.reset();
    if (j.contains("argument")) {
        // A number is kept as its JSON text, so 5 becomes "5"; write then emits it as a string,
        // which this branch accepts again.
        const Json& a = j["argument"];
        if (a.is_string())
            v.argument = a.get<std::string>();
        else if (a.is_number())
            v.argument = a.dump();
        else
            return Error{"handler argument: expected a number or a word"};
    }
    // The class and its operation must exist, and the object must carry the class.
    const GameObject* target = v.object.get();
    if (!target) return Error{"a handler needs an object"};
    const Component* c = target->findComponentOfClass(v.className);
    if (!c) return Error{"object '" + target->name() + "' has no component '" + v.className + "'"};
    // Resolved only to report a bad operation or argument at load time; the result is discarded.
    if (auto call = resolveOperation(c->classInfo(), v.operation, v.argument); !call) return Error{call.error()};
    return {};
}

void FieldCodec<ButtonHandler>::remap(ButtonHandler& v, const RemapTable& t) {
    FieldCodec<ObjectRef>::remap(v.object, t);
}

Json FieldCodec<ButtonHandler>::write(const ButtonHandler& v) {
    Json j = {{"object", writeObjectId(v.object.get())}, {"class", v.className}, {"operation", v.operation}};
    if (v.argument) j["argument"] = *v.argument;
    return j;
}

void Button::click() {
    // Tested once: a handler that turns interactable off does not stop the remaining ones.
    if (!interactable) return;
    // A handler may destroy the object that owns this button, so self is checked after each call,
    // before any member is touched again.
    const ObjectRef self(&gameObject());
    for (std::size_t i = 0; i < onClick.size(); ++i) {
        // Copied because the call may change onClick and leave a reference dangling; the index
        // loop rereads the size for the same reason.
        const ButtonHandler h = onClick[i];
        GameObject* target = h.object.get();
        if (!target) continue;
        if (Component* c = target->findComponentOfClass(h.className))
            if (auto call = resolveOperation(c->classInfo(), h.operation, h.argument)) invoke(*c, *call);
        if (!self.get()) return;
    }
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        // The copy keeps the callable alive while it runs, even if it alters the list.
        auto fn = listeners[i];
        fn();
        if (!self.get()) return;
    }
}

void Button::registerClass(Registry& registry) {
    registry.add<Button>("Button")
        .buttonWidget()
        .field("onClick", &Button::onClick)
        .field("interactable", &Button::interactable)
        .field("focusFirst", &Button::focusFirst);
}

}  // namespace engine
