// Device input as the game sees it: the input configuration's actions turned
// into the frame's key and touch state (engine::Input), presses at the
// pointer routed to the button widget under it, and the buttons' hover and
// pressed looks. Main thread; the engine runs it in each frame's input step,
// after the platform has reported the frame's device input.
//
// The input configuration (assets/input.json) is one JSON object:
//
//   { "actions": [
//       { "name": "Point", "press": "pointer",
//         "bindings": [ "<Mouse>/leftButton", "<Touchscreen>/press" ] },
//       { "name": "escape", "press": "key", "bindings": [ "<Keyboard>/escape" ] },
//       { "name": "Move", "bindings": [ { "composite": "Custom",
//           "parts": [ { "part": "stick", "control": "<Gamepad>/leftStick" } ],
//           "parameters": [ { "name": "scaleFactor", "value": 2 } ] } ] } ] }
//
// An action's bindings name controls (device_controls.h) or a composite. What
// happens when a control bound directly to it goes down is its "press":
//   "pointer"  a press at the pointer: clicks the button widget there (no tap),
//              anywhere else a tap
//   "tap"      a tap on no widget
//   "key"      the key named like the action goes down (and counts as a tap,
//              as every key does)
// An action without "press" is only read through the input system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/result.h"

namespace engine {

class Button;
class Input;
class InputSystem;
class Scene;

class DeviceInput {
public:
    // Adds the file's actions and bindings to `system`, whose controls and
    // composite types must already be there. On failure: one line naming the
    // file, the action and what is wrong; actions added before it stay.
    Status load(const std::filesystem::path& file, InputSystem& system);

    // Applies the presses of this frame to `input` and the buttons of `scene`
    // (none when null) and refreshes the buttons' looks.
    void apply(Input& input, const InputSystem& system, const Scene* scene);

private:
    enum class Press { Pointer, Tap, Key };
    struct PressAction {
        int action = -1;
        Press press = Press::Tap;
        std::string key;  // Press::Key: the key that goes down
    };

    void setLooks(Button* hovered, bool held);

    std::vector<PressAction> presses_;
    ComponentRef<Button> hovered_;  // carries the hover look now
    ComponentRef<Button> held_;     // the press on it began there and is held
};

}  // namespace engine
