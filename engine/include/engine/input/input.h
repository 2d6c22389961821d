// What went down in the current frame: keys by name ("escape", "space", "a" ...)
// and pointer presses (taps and clicks). A press that lands on a button widget
// clicks it and does not count for the game. Also where the pointer is, for
// presses at a position and for the buttons' hover looks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Input {
public:
    // Cleared at the start of each frame's input step.
    void beginFrame() {
        keys_.clear();
        pressed_ = false;
    }
    void pressKey(std::string_view name) {
        keys_.emplace_back(name);
        pressed_ = true;
    }
    // A button or a touch went down, on no widget.
    void pressPointer() { pressed_ = true; }

    // The platform's pointer (mouse or finger) in window pixels from the
    // top-left corner, with the window's size; kept until changed.
    struct Pointer {
        float x = 0, y = 0;
        float windowWidth = 0, windowHeight = 0;
    };
    void setPointer(Pointer pointer) { pointer_ = pointer; hasPointer_ = true; }
    // The pointer left the window (or there never was one).
    void clearPointer() { hasPointer_ = false; }
    const Pointer* pointer() const { return hasPointer_ ? &pointer_ : nullptr; }

    // Any key or button went down in this frame (a tap on a phone).
    bool anyDown() const { return pressed_; }
    bool keyDown(std::string_view name) const {
        for (const auto& k : keys_)
            if (k == name) return true;
        return false;
    }

private:
    std::vector<std::string> keys_;
    bool pressed_ = false;
    Pointer pointer_;
    bool hasPointer_ = false;
};

}  // namespace engine
