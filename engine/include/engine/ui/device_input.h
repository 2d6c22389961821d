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
//
// Keys and pads in menus: an action may also have a "focus", the part it
// plays while a screen holds the focus, in place of its press:
//   "up", "down", "left", "right"  the focus moves to the nearest button
//                                  that way (nothing that way: it stays)
//   "press"                        the focused button is clicked (no tap)
//   "stick"                        a stick bound to the action moves the
//                                  focus one button per push, its way
// A screen holds the focus while one of its shown, pressable buttons (active,
// taking clicks, not covered at its centre by a widget drawn over it) is
// marked `focusFirst`. The focus starts on the first such button, moves among
// the shown, pressable ones, and goes back to the first marked one when its
// button goes away. Without a marked button nothing holds the focus and every
// action does what its press says, so a screen without one (a run's HUD)
// keeps its keys as keys and taps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/result.h"
#include "engine/ui/layout.h"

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
    // (none when null) and refreshes the buttons' looks. The surface's size
    // places the buttons for the focus's moves; with none given, the
    // pointer's window, else the interface's reference size.
    void apply(Input& input, const InputSystem& system, const Scene* scene, float surfaceWidth = 0,
               float surfaceHeight = 0);

    // The button holding the focus after the last apply, or null.
    Button* focused() const { return focused_.get(); }

private:
    enum class Press { None, Pointer, Tap, Key };
    enum class Focus { None, Up, Down, Left, Right, Press, Stick };
    struct PressAction {
        int action = -1;
        Press press = Press::None;
        Focus focus = Focus::None;
        std::string name;         // the action's; Press::Key: the key that goes down
        bool stickPushed = false;  // Focus::Stick: pushed out and not yet back
        Vec2 stickWay;             // Focus::Stick: this frame's reading, and its length
        float stickNow = 0;
    };

    void setLooks(Button* hovered, bool held);
    void showFocus(Button* button);
    // Keeps a bound control's index among the keys' and pads' or the pointer's.
    void noteDevice(const InputSystem& system, std::string_view control);
    // The shown, pressable buttons and who holds the focus now (null: nobody).
    Button* findFocus(const Scene& scene, float width, float height);
    Button* moveFocus(Button* from, Focus way) const;
    void setFocus(Button* button);

    std::vector<PressAction> presses_;
    ComponentRef<Button> hovered_;  // carries the hover look now
    ComponentRef<Button> held_;     // the press on it began there and is held
    ComponentRef<Button> focused_;  // carries the focus
    ComponentRef<Button> ringed_;   // shows it
    std::vector<ShownButton> shown_, pressable_;  // of the last search, kept for their room
    // The bound controls of the keyboard and pads, and of the mouse and touch.
    std::vector<int> keyControls_, pointerControls_;
    bool keysInUse_ = false;  // the last press was a key's or a pad's
    // What the last search saw.
    std::uint64_t seenChanges_ = 0;
    float seenWidth_ = 0, seenHeight_ = 0;
};

}  // namespace engine
