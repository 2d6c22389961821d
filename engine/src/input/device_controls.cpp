/*
 * Keeps the fixed lists of key and gamepad button names and adds the controls of keyboard, mouse,
 * touchscreen and gamepad to an input system. A control's name is its device in angle brackets, a
 * slash and the short name; the same helpers that build key and button names here can be used to
 * name them in bindings.
 */
#include "engine/input/device_controls.h"

#include <array>
#include <cassert>

#include "engine/input/input_system.h"

namespace engine {
namespace {

// The size has to match the list: a larger one would leave empty names at the end, a smaller one
// does not compile.
constexpr std::array<std::string_view, 49> kKeys = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", "space", "enter", "escape", "tab", "backspace", "up", "down", "left", "right",
    "shift", "control", "alt", "delete"};

constexpr std::array<std::string_view, 15> kGamepadButtons = {
    "buttonSouth", "buttonEast",      "buttonWest",       "buttonNorth", "leftShoulder",
    "rightShoulder", "select",        "start",            "home",        "leftStickPress",
    "rightStickPress", "dpadUp",      "dpadRight",        "dpadDown",    "dpadLeft"};

}  // namespace

// The span views a constant array, so it stays valid while the program runs.
std::span<const std::string_view> keyboardKeyNames() { return kKeys; }
std::span<const std::string_view> gamepadButtonNames() { return kGamepadButtons; }

std::string keyboardControl(std::string_view key) { return "<Keyboard>/" + std::string(key); }
std::string gamepadButtonControl(std::string_view button) { return "<Gamepad>/" + std::string(button); }

void addDeviceControls(InputSystem& system) {
    bool added = true;
    // &= does not short-circuit, so one refused name does not keep the rest from being added.
    for (std::string_view key : kKeys) added &= system.addControl(keyboardControl(key), ControlKind::Axis, std::string(key));
    for (std::string_view button : {"leftButton", "rightButton", "middleButton"})
        added &= system.addControl("<Mouse>/" + std::string(button), ControlKind::Axis, "mouse " + std::string(button));
    added &= system.addControl("<Touchscreen>/press", ControlKind::Axis, "touch");
    for (std::string_view button : kGamepadButtons)
        added &= system.addControl(gamepadButtonControl(button), ControlKind::Axis, "gamepad " + std::string(button));
    for (std::string_view stick : {"leftStick", "rightStick"})
        added &= system.addControl("<Gamepad>/" + std::string(stick), ControlKind::Stick, "gamepad " + std::string(stick));
    for (std::string_view trigger : {"leftTrigger", "rightTrigger"})
        added &= system.addControl("<Gamepad>/" + std::string(trigger), ControlKind::Axis, "gamepad " + std::string(trigger));
    // On a second call for the same system addControl refuses each name, which ends up here.
    assert(added && "device controls are added once per input system");
    (void)added;
}

}  // namespace engine
