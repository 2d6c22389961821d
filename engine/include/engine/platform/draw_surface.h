// What a backend offers to draw on: a GL context and its framebuffer (a
// window's back buffer, a canvas, an offscreen framebuffer object). The
// renderer draws into whatever framebuffer is bound and never sees the
// window; the engine's draw step calls makeCurrent, draws, then present.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// The size of what is drawn on, in pixels; 0 x 0 when nothing is shown.
struct SurfaceSize {
    int width = 0;
    int height = 0;
};

class DrawSurface {
public:
    virtual ~DrawSurface() = default;
    // Makes the surface's context current and binds its framebuffer, so that
    // the next GL calls draw on it. False when it cannot be drawn on now.
    virtual bool makeCurrent() = 0;
    // The framebuffer's size in pixels (0 x 0 while a window is minimised).
    virtual SurfaceSize size() const = 0;
    // Shows what was drawn since makeCurrent (a buffer swap; the browser
    // shows the canvas by itself after the frame callback).
    virtual void present() = 0;
    // The bound framebuffer's pixels as RGBA8 rows from the top down, read
    // before present (a swapped window buffer cannot be read back).
    virtual void readPixels(std::vector<std::uint8_t>& rgba) = 0;
    // Lets the context go from the calling thread, so that another thread
    // may make it current for a while (makeCurrent, then release there);
    // false where a context stays on the thread that made it, and nothing
    // was let go.
    virtual bool release() { return false; }
};

}  // namespace engine
