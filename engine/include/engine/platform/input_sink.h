// What a backend reports about its devices and its window, as plain values,
// and the sink it reports them into. The backend knows nothing of the engine
// or of the input system: it turns its system's events into DeviceEvents and
// hands them over, in the order they happened, while the engine's input step
// asks it to pump (PlatformBackend::pumpEvents). Suspending and resuming are
// not events: the backend stops calling frames and tells the Application.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

struct DeviceEvent {
    enum class Kind : std::uint8_t {
        Press,        // `control` went down
        Release,      // `control` went up
        Stick,        // `control` (a stick) now reads (x, y), -1..1 each way
        Pointer,      // the pointer is at (x, y), in pixels of the surface from its top-left corner
        PointerGone,  // the pointer left the surface (or the last finger was lifted)
        Close,        // the user asked to close the window: the game quits after this frame
    };
    Kind kind = Kind::Pointer;
    // Press, Release, Stick: a control's path as engine/input/device_controls.h
    // names them ("<Keyboard>/space", "<Mouse>/leftButton", "<Touchscreen>/press",
    // "<Gamepad>/leftStick"). Only valid during the call.
    std::string_view control{};
    float x = 0, y = 0;
    // Pointer: the surface's size in the units of x and y (the layout scales
    // the point to the drawn frame).
    float width = 0, height = 0;

    static DeviceEvent press(std::string_view control) { return {Kind::Press, control}; }
    static DeviceEvent release(std::string_view control) { return {Kind::Release, control}; }
    static DeviceEvent stick(std::string_view control, float x, float y) { return {Kind::Stick, control, x, y}; }
    static DeviceEvent pointer(float x, float y, float width, float height) {
        return {Kind::Pointer, {}, x, y, width, height};
    }
    static DeviceEvent pointerGone() { return {Kind::PointerGone}; }
    static DeviceEvent close() { return {Kind::Close}; }
};

// Takes a backend's events; the engine is one. Main thread, inside pumpEvents.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void onDeviceEvent(const DeviceEvent& event) = 0;
};

}  // namespace engine
