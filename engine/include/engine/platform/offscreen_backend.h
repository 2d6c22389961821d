// The offscreen backend: a headless run (HeadlessBackend: fixed frame time,
// files, no sound device) that also draws, into a framebuffer object of an
// EGL context with no window and no display (Mesa's surfaceless platform),
// so that screenshots work on machines without any display, in CI.
//
// Supports: a surface of a fixed size, drawn every frame, with multisampling
// when the driver offers it; reading the last frame back. Lacks: device
// events, sound, links (as headless), suspending, and a screen.
// Main thread only; the EGL context stays current on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/result.h"
#include "engine/platform/platform.h"

namespace engine {

class OffscreenBackend final : public HeadlessBackend, public DrawSurface {
public:
    // Opens the EGL context and the framebuffer of `width` x `height` pixels
    // (`samples` per pixel for smooth edges, as many as the driver allows up
    // to that; 0 or 1: none); one line saying what failed otherwise.
    static Result<std::unique_ptr<OffscreenBackend>> create(int width, int height, int samples = 4);
    ~OffscreenBackend() override;

    DrawSurface* surface() override { return this; }
    SurfaceSize surfaceSize() const override { return {width_, height_}; }

    // The surface. makeCurrent waits until the frame before was drawn (see
    // the source); present hands the frame to the driver.
    bool makeCurrent() override;
    SurfaceSize size() const override { return {width_, height_}; }
    void present() override;
    void readPixels(std::vector<std::uint8_t>& rgba) override { readFrame(rgba); }

    int width() const { return width_; }
    int height() const { return height_; }
    // Returns once the GPU (or the software rasteriser) has finished every
    // drawing command given so far: frame times then include the drawing.
    void waitForDrawing();
    // The framebuffer as RGBA8 rows from the top down: the last frame drawn
    // into it.
    void readFrame(std::vector<std::uint8_t>& rgba);

private:
    struct Context;
    OffscreenBackend(int width, int height);
    int width_, height_;
    std::unique_ptr<Context> context_;
};

}  // namespace engine
