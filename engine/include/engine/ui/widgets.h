// Interface widgets: text, image and button. Panels are plain objects switched
// on and off. A button's click handlers are bound in the scene file to named
// operations of components:
//   { "class": "Button", "onClick": [ { "object": "GUI", "class": "GUIManager",
//                                       "operation": "Play" } ] }
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace engine {

class Text : public Component {
public:
    std::string text;
    // Room for a line of this length from the start, so that a text rewritten
    // while the game runs (counters, countdowns) takes no allocation as it grows.
    static constexpr std::size_t kReservedLength = 48;
    void onCreate() override;
    static void registerClass(Registry& registry);
};

class Image : public Component {
public:
    const Picture* picture = nullptr;
    static void registerClass(Registry& registry);
};

struct ButtonHandler {
    ObjectRef object;
    std::string className;
    std::string operation;
    std::optional<std::string> argument;  // text, converted to the operation's argument
};

template <>
struct FieldCodec<ButtonHandler> {
    static Status read(ButtonHandler& v, const Json& j, const FieldContext& ctx);
    static Json write(const ButtonHandler& v);
    static void remap(ButtonHandler& v, const RemapTable& t);
};

class Button : public Component {
public:
    std::vector<ButtonHandler> onClick;
    bool interactable = true;
    // Takes the keys' and pads' focus when its screen shows (device_input.h):
    // a screen whose buttons carry none is left to the pointer, and its keys
    // stay keys.
    bool focusFirst = false;
    // Extra handlers added by components at run time (not shown in the dump).
    std::vector<std::function<void()>> listeners;

    // Runs every handler, in order: the scene's first, then the listeners.
    void click();

    // The looks the drawing gives the button, set each frame by the engine's
    // device input (not scene fields): the pointer is over it, and a press
    // that began on it is still held there.
    bool hovered = false;
    bool pressed = false;
    // Holds the focus: the arrows and the pad move it, Enter or the pad's
    // south button clicks it.
    bool focused = false;
    // The focus is drawn around it: it holds the focus and the player's last
    // press was a key's or a pad's (a touch or a click hides it again).
    bool focusShown = false;
    static void registerClass(Registry& registry);
};

}  // namespace engine
