#include "engine/ui/device_input.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/input/input_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"

namespace engine {
namespace {

using Json = nlohmann::json;

// One binding from the file: a control's name, or a composite object.
Status readBinding(const Json& j, BindingDesc& out) {
    if (j.is_string()) {
        out.control = j.get<std::string>();
        return {};
    }
    if (!j.is_object() || !j.contains("composite") || !j["composite"].is_string())
        return Error{"a binding is a control's name or an object with a \"composite\""};
    out.composite = j["composite"].get<std::string>();
    if (j.contains("parts")) {
        if (!j["parts"].is_array()) return Error{"\"parts\" is not a list"};
        for (const Json& part : j["parts"]) {
            if (!part.is_object() || !part.contains("part") || !part["part"].is_string() || !part.contains("control") ||
                !part["control"].is_string())
                return Error{"a part is an object with \"part\" and \"control\" names"};
            out.parts.push_back({part["part"].get<std::string>(), part["control"].get<std::string>()});
        }
    }
    if (j.contains("parameters")) {
        if (!j["parameters"].is_array()) return Error{"\"parameters\" is not a list"};
        for (const Json& parameter : j["parameters"]) {
            if (!parameter.is_object() || !parameter.contains("name") || !parameter["name"].is_string() ||
                !parameter.contains("value") || !parameter["value"].is_number())
                return Error{"a parameter is an object with a \"name\" and a number \"value\""};
            out.parameters.push_back({parameter["name"].get<std::string>(), parameter["value"].get<float>()});
        }
    }
    return {};
}

}  // namespace

Status DeviceInput::load(const std::filesystem::path& file, InputSystem& system) {
    const std::string where = "input: " + file.string() + ": ";
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{where + "cannot read the file"};
    Json root = Json::parse(in, nullptr, false);
    if (root.is_discarded()) return Error{where + "not valid JSON"};
    if (!root.is_object() || !root.contains("actions") || !root["actions"].is_array())
        return Error{where + "expected an object with a list of \"actions\""};

    // The system reports resolution failures through its sink; catch the line
    // so that it can be the file's error.
    std::string resolveError;
    InputSystem::ErrorSink previousSink = system.setErrorSink([&](std::string_view line) {
        constexpr std::string_view tag = "input: ";
        resolveError = line.substr(line.starts_with(tag) ? tag.size() : 0);
    });
    std::optional<std::string> error;
    for (const Json& entry : root["actions"]) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
            error = where + "an action is an object with a \"name\"";
            break;
        }
        const std::string name = entry["name"].get<std::string>();
        const std::string at = where + "action '" + name + "': ";
        PressAction press;
        bool presses = false;
        if (entry.contains("press")) {
            const Json& kind = entry["press"];
            presses = true;
            if (kind == "pointer") press.press = Press::Pointer;
            else if (kind == "tap") press.press = Press::Tap;
            else if (kind == "key") press.press = Press::Key, press.key = name;
            else {
                error = at + "\"press\" is \"pointer\", \"tap\" or \"key\"";
                break;
            }
        }
        if (!entry.contains("bindings") || !entry["bindings"].is_array()) {
            error = at + "expected a list of \"bindings\"";
            break;
        }
        if (!system.addAction(name)) {
            error = at + "named twice";
            break;
        }
        for (const Json& binding : entry["bindings"]) {
            BindingDesc desc;
            if (Status read = readBinding(binding, desc); !read) error = at + read.error();
            else if (!system.addBinding(name, desc)) error = where + resolveError;
            if (error) break;
        }
        if (error) break;
        if (presses) {
            press.action = system.actionIndex(name);
            presses_.push_back(std::move(press));
        }
    }
    system.setErrorSink(std::move(previousSink));
    if (error) return Error{std::move(*error)};
    return {};
}

void DeviceInput::apply(Input& input, const InputSystem& system, const Scene* scene) {
    const Input::Pointer* pointer = input.pointer();
    Button* under = nullptr;
    if (pointer && scene)
        under = widgetAt(*scene, pointer->x, pointer->y, pointer->windowWidth, pointer->windowHeight);

    bool pointerHeld = false;
    for (const PressAction& p : presses_) {
        if (p.press == Press::Pointer) pointerHeld = pointerHeld || system.readMagnitude(p.action) >= 0.5f;
        if (!system.wasPressedThisFrame(p.action)) continue;
        switch (p.press) {
            case Press::Tap: input.pressPointer(); break;
            case Press::Key: input.pressKey(p.key); break;
            case Press::Pointer:
                if (!under) {
                    input.pressPointer();
                } else if (under->interactable) {
                    // A button that does not take clicks still covers what lies beneath.
                    held_ = under;
                    under->click();
                }
                break;
        }
    }
    if (!pointerHeld) held_ = nullptr;
    // The click may have switched the button's panel off or reloaded nothing
    // yet; the looks follow what is under the pointer after it.
    setLooks(under && under->interactable ? under : nullptr, pointerHeld);
}

void DeviceInput::setLooks(Button* hovered, bool held) {
    if (Button* previous = hovered_.get(); previous && previous != hovered) previous->hovered = previous->pressed = false;
    if (Button* previous = held_.get(); previous && previous != hovered) previous->pressed = false;
    hovered_ = hovered;
    if (!hovered) return;
    hovered->hovered = true;
    hovered->pressed = held && held_.get() == hovered;
}

}  // namespace engine
