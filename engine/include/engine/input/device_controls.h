// The controls every platform reports to the input system, by name. The input
// configuration (assets/input.json) binds actions to them; a backend sets
// only these, and headless runs register them too, so that one configuration
// is checked and used alike everywhere.
//
//   "<Keyboard>/NAME"         keys by the names scripts use: "a".."z", "0".."9",
//                             "space", "enter", "escape", "tab", "backspace",
//                             "up", "down", "left", "right", "shift",
//                             "control", "alt", "delete"
//   "<Mouse>/leftButton", "<Mouse>/rightButton", "<Mouse>/middleButton"
//   "<Touchscreen>/press"     a finger down (phones and the browser)
//   "<Gamepad>/BUTTON"        gamepadButtonNames(), in the standard gamepad order
//   "<Gamepad>/leftStick", "<Gamepad>/rightStick"       sticks, -1..1 each way
//   "<Gamepad>/leftTrigger", "<Gamepad>/rightTrigger"   axes, 0..1
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace engine {

class InputSystem;

std::span<const std::string_view> keyboardKeyNames();
// South (A), east (B), west (X), north (Y), leftShoulder, rightShoulder,
// select, start, home, leftStickPress, rightStickPress, dpadUp, dpadRight,
// dpadDown, dpadLeft: the order of the standard gamepad mapping.
std::span<const std::string_view> gamepadButtonNames();

std::string keyboardControl(std::string_view key);
std::string gamepadButtonControl(std::string_view button);

// Adds every control above. Once per input system, before any binding.
void addDeviceControls(InputSystem& system);

}  // namespace engine
