// The offscreen backend: a headless run (HeadlessBackend: fixed frame time,
// files, no sound device) that also draws, into a framebuffer
// object of an EGL context with no window and no display (Mesa's surfaceless
// platform), so that screenshots work on machines without any display, in CI.
//
// Supports: drawing every frame at a fixed size, reading the last frame back
// as a PNG. Lacks: input devices, sound, links (as headless), and a screen.
// Main thread only; the EGL context stays current on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/platform.h"

namespace engine {

class SceneRenderer;

class OffscreenBackend final : public HeadlessBackend {
public:
    // Opens the EGL context, the framebuffer of `width` x `height` pixels
    // (`samples` per pixel for smooth edges, as many as the driver allows up
    // to that; 0 or 1: none) and the renderer (shaders, meshes, font from
    // `assetDir`). Null, with one line in `error`, when any of it fails.
    static std::unique_ptr<OffscreenBackend> create(int width, int height, const std::filesystem::path& assetDir,
                                                    std::string& error, int samples = 4);
    ~OffscreenBackend() override;

    SurfaceSize surfaceSize() const override { return {width_, height_}; }
    void draw(Engine& engine) override;

    int width() const { return width_; }
    int height() const { return height_; }
    bool drewAFrame() const { return drawn_; }
    SceneRenderer& renderer() { return *renderer_; }
    // Returns once the GPU (or the software rasteriser) has finished every
    // drawing command given so far: frame times then include the drawing.
    void waitForDrawing();
    // The framebuffer as RGBA8 rows from the top down: the last frame drawn
    // into it (by draw() or by the renderer directly).
    void readFrame(std::vector<std::uint8_t>& rgba);
    // Writes the last drawn frame as a PNG; false with `error` set.
    bool writeScreenshot(const std::filesystem::path& file, std::string& error);

private:
    struct Context;
    OffscreenBackend(int width, int height);
    int width_, height_;
    bool drawn_ = false;
    std::unique_ptr<Context> context_;
    std::unique_ptr<SceneRenderer> renderer_;
};

}  // namespace engine
