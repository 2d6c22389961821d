#include "engine/ui/device_input.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/scene.h"
#include "engine/core/world.h"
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

void DeviceInput::noteDevice(const InputSystem& system, std::string_view control) {
    const int index = system.controlIndex(control);
    if (index < 0) return;
    const bool keys = control.starts_with("<Keyboard>/") || control.starts_with("<Gamepad>/");
    const bool pointer = control.starts_with("<Mouse>/") || control.starts_with("<Touchscreen>/");
    std::vector<int>& list = keys ? keyControls_ : pointerControls_;
    if ((keys || pointer) && std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

Status DeviceInput::load(const std::filesystem::path& file, InputSystem& system) {
    const std::string where = "input: " + file.string() + ": ";
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return Error{where + "cannot read the file"};
    // Read in one go and parsed as text, as the scene files are (a stream
    // would be read a character at a time, through a parser of its own).
    const std::streamoff size = in.tellg();
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    if (size < 0 || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return Error{where + "cannot read the file"};
    Json root = Json::parse(std::string_view(text), nullptr, false);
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
        press.name = name;
        if (entry.contains("press")) {
            const Json& kind = entry["press"];
            if (kind == "pointer") press.press = Press::Pointer;
            else if (kind == "tap") press.press = Press::Tap;
            else if (kind == "key") press.press = Press::Key;
            else {
                error = at + "\"press\" is \"pointer\", \"tap\" or \"key\"";
                break;
            }
        }
        if (entry.contains("focus")) {
            const Json& role = entry["focus"];
            if (role == "up") press.focus = Focus::Up;
            else if (role == "down") press.focus = Focus::Down;
            else if (role == "left") press.focus = Focus::Left;
            else if (role == "right") press.focus = Focus::Right;
            else if (role == "press") press.focus = Focus::Press;
            else if (role == "stick") press.focus = Focus::Stick;
            else {
                error = at + "\"focus\" is \"up\", \"down\", \"left\", \"right\", \"press\" or \"stick\"";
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
            noteDevice(system, desc.control);
            for (const PartBinding& part : desc.parts) noteDevice(system, part.control);
        }
        if (error) break;
        if (press.press != Press::None || press.focus != Focus::None) {
            press.action = system.actionIndex(name);
            presses_.push_back(std::move(press));
        }
    }
    system.setErrorSink(std::move(previousSink));
    if (error) return Error{std::move(*error)};
    return {};
}

void DeviceInput::apply(Input& input, const InputSystem& system, const Scene* scene, float surfaceWidth,
                        float surfaceHeight) {
    const Input::Pointer* pointer = input.pointer();
    Button* under = nullptr;
    if (pointer && scene)
        under = widgetAt(*scene, pointer->x, pointer->y, pointer->windowWidth, pointer->windowHeight);

    // What the player uses: a key or a pad shows the focus, a touch or a
    // click hides it again.
    const bool anyPressed = system.anyPressedThisFrame();
    bool focusInput = false;  // a press or a push that plays a focus part
    bool keysUsed = false, pointerUsed = false;
    if (anyPressed) {
        for (int control : keyControls_) keysUsed = keysUsed || system.controlPressedThisFrame(control);
        for (int control : pointerControls_) pointerUsed = pointerUsed || system.controlPressedThisFrame(control);
    }
    for (PressAction& p : presses_) {
        if (p.focus == Focus::Stick) {
            const Vec2 v = system.readVector2(p.name);
            p.stickNow = std::sqrt(v.x * v.x + v.y * v.y);
            p.stickWay = v;
            if (!p.stickPushed && p.stickNow >= 0.5f) focusInput = keysUsed = true;
        } else if (anyPressed && p.focus != Focus::None && system.wasPressedThisFrame(p.action)) {
            focusInput = true;
        }
    }
    if (pointerUsed) keysInUse_ = false;
    else if (keysUsed) keysInUse_ = true;

    float width = surfaceWidth, height = surfaceHeight;
    if (!(width > 0 && height > 0) && pointer) width = pointer->windowWidth, height = pointer->windowHeight;
    if (!(width > 0 && height > 0) && scene)
        width = scene->world().referenceSize().x, height = scene->world().referenceSize().y;
    if (!scene) {
        setFocus(nullptr);
    } else if (focusInput || keysInUse_ || scene->interfaceChanges() != seenChanges_ || width != seenWidth_ ||
               height != seenHeight_) {
        // The search runs when its answer is used now, or when the shown
        // buttons can have changed: a frame with none of these keeps it.
        setFocus(findFocus(*scene, width, height));
        seenChanges_ = scene->interfaceChanges(), seenWidth_ = width, seenHeight_ = height;
    }

    bool pointerHeld = false;
    bool focusClicked = false;  // the click may have changed the screen: no more moves this frame
    for (PressAction& p : presses_) {
        if (p.press == Press::Pointer) pointerHeld = pointerHeld || system.readMagnitude(p.action) >= 0.5f;
        if (p.focus == Focus::Stick) {
            // One move per push: out past half way, then back near the middle.
            const Vec2 v = p.stickWay;
            if (p.stickPushed) {
                p.stickPushed = p.stickNow >= 0.3f;
            } else if (p.stickNow >= 0.5f) {
                p.stickPushed = true;
                const Focus way = std::abs(v.x) >= std::abs(v.y) ? (v.x > 0 ? Focus::Right : Focus::Left)
                                                                  : (v.y > 0 ? Focus::Up : Focus::Down);
                if (focused_.get() && !focusClicked) setFocus(moveFocus(focused_.get(), way));
            }
            continue;
        }
        if (!anyPressed || !system.wasPressedThisFrame(p.action)) continue;
        if (p.focus != Focus::None && focused_.get()) {
            if (focusClicked) continue;
            if (p.focus == Focus::Press) {
                focusClicked = true;
                focused_.get()->click();
            } else {
                setFocus(moveFocus(focused_.get(), p.focus));
            }
            continue;
        }
        switch (p.press) {
            case Press::None: break;
            case Press::Tap: input.pressPointer(); break;
            case Press::Key: input.pressKey(p.name); break;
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
    showFocus(keysInUse_ ? focused_.get() : nullptr);
}

Button* DeviceInput::findFocus(const Scene& scene, float width, float height) {
    shownButtons(scene, width, height, shown_);
    pressable_.clear();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (!shown_[i].button->interactable) continue;
        const ScreenRect& r = shown_[i].rect;
        const float x = r.x + r.width * 0.5f, y = r.y + r.height * 0.5f;
        bool covered = false;
        for (std::size_t j = i + 1; j < shown_.size() && !covered; ++j) covered = shown_[j].rect.contains(x, y);
        if (!covered) pressable_.push_back(shown_[i]);
    }
    Button* first = nullptr;
    bool kept = false;
    for (const ShownButton& b : pressable_) {
        if (!first && b.button->focusFirst) first = b.button;
        kept = kept || b.button == focused_.get();
    }
    if (!first) return nullptr;  // a screen without a marked button is the pointer's
    return kept ? focused_.get() : first;
}

// The nearest pressable button that way: of the buttons whose near edge lies
// beyond the focused one's middle, the one with the smallest gap between the two
// rectangles along the way plus twice their distance across it (0 where they
// overlap), so that the next row straight ahead wins over one off to the
// side; of equals, the one whose centre is nearer.
Button* DeviceInput::moveFocus(Button* from, Focus way) const {
    const ShownButton* start = nullptr;
    for (const ShownButton& b : pressable_)
        if (b.button == from) start = &b;
    if (!start) return from;
    const bool across = way == Focus::Left || way == Focus::Right;  // a move along x
    const float sign = way == Focus::Right || way == Focus::Down ? 1.0f : -1.0f;  // window y runs downward
    // A rectangle's interval along x (first) or y.
    auto span = [](const ScreenRect& r, bool x) {
        return x ? std::pair{r.x, r.x + r.width} : std::pair{r.y, r.y + r.height};
    };
    auto centre = [](std::pair<float, float> s) { return (s.first + s.second) * 0.5f; };
    const auto fromAlong = span(start->rect, across), fromAcross = span(start->rect, !across);
    Button* best = from;
    float bestScore = 0, bestDistance = 0;
    for (const ShownButton& b : pressable_) {
        if (b.button == from) continue;
        const auto along = span(b.rect, across), side = span(b.rect, !across);
        const float ahead = (centre(along) - centre(fromAlong)) * sign;
        // That way: its near edge lies past the focused one's middle.
        const float nearEdge = sign > 0 ? along.first : along.second;
        if (ahead < 1.0f || (nearEdge - centre(fromAlong)) * sign <= 0) continue;
        const float gap = std::max(0.0f, sign > 0 ? along.first - fromAlong.second : fromAlong.first - along.second);
        const float off = std::max({0.0f, side.first - fromAcross.second, fromAcross.first - side.second});
        const float score = gap + 2 * off;
        const float distance = ahead + std::abs(centre(side) - centre(fromAcross));
        if (best == from || score < bestScore || (score == bestScore && distance < bestDistance))
            best = b.button, bestScore = score, bestDistance = distance;
    }
    return best;
}

void DeviceInput::setFocus(Button* button) {
    if (Button* previous = focused_.get(); previous && previous != button) previous->focused = false;
    focused_ = button;
    if (button) button->focused = true;
}

void DeviceInput::showFocus(Button* button) {
    if (Button* previous = ringed_.get(); previous && previous != button) previous->focusShown = false;
    ringed_ = button;
    if (button) button->focusShown = true;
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
