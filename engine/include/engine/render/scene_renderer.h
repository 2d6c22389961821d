// Draws a scene with OpenGL ES 3.0 (WebGL 2 in the browser): the world from
// the scene's first active Camera, lit by its first active Light (or a default
// sun), over the camera's background gradient; then the interface widgets on
// top, laid out for the frame's size.
//
// The renderer knows no window and no engine: it draws into whatever
// framebuffer is bound, and everything a frame depends on comes in with the
// call (FrameToDraw). The runtime owns the one renderer and calls it in its
// draw step, between the surface's makeCurrent and present.
//
// Objects with a Renderer are drawn instanced, one draw call per mesh,
// texture and blend mode, whatever the number of objects; the GPU buffers and
// the processor-side lists keep their storage between frames, so a frame that
// draws no more than an earlier one allocates nothing. Bodies of the physics
// are drawn eased between their previous and current fixed-step positions.
//
// Main thread only, with the same GL context current from construction to
// destruction.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/core/math.h"
#include "engine/core/result.h"
#include "engine/render/view.h"

namespace engine {

class Assets;
class Scene;

struct RenderStats {
    int drawCalls = 0;        // of the last frame, world and widgets
    int worldInstances = 0;   // objects drawn in the world pass
    int outsideView = 0;      // objects of the world not sent: wholly outside the view
    int hiddenInColumns = 0;  // nor these: still objects shut inside a tile's column
    bool fogged = false;      // whether anything drawn reached the fog's start
    int widgetQuads = 0;
};

// One frame's input.
struct FrameToDraw {
    const Scene* scene = nullptr;
    int width = 0, height = 0;  // of the bound framebuffer, pixels
    // How far the time not yet spent in physics steps reaches into the next
    // step, 0..1: bodies are drawn this far from their previous fixed-step
    // position to their current one.
    float stepFraction = 1;
    Vec2 referenceSize{};  // the interface's design size, pixels (ui/layout.h)
    // Every picture these assets hold becomes a texture before it is first
    // shown, so that a widget switched on mid-run neither decodes a file nor
    // allocates in its frame. Null: pictures load when first drawn.
    const Assets* assets = nullptr;
};

class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shaders, builds the meshes and bakes the font found under
    // the asset folder (fonts/DejaVuSans-Bold.ttf); one line saying what
    // failed otherwise ("renderer: ...").
    Status init(const std::filesystem::path& assetDir);

    // Draws one frame into the bound framebuffer.
    void draw(const FrameToDraw& frame);

    const RenderStats& stats() const { return stats_; }
    // The view of the last frame (no camera: nullopt).
    const std::optional<View>& lastView() const { return lastView_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
    std::optional<View> lastView_;
};

}  // namespace engine
