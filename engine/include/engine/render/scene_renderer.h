// Draws a scene with OpenGL ES 3.0 (WebGL 2 in the browser): the world from
// the scene's first active Camera, lit by its first active Light (or a default
// sun), over the camera's background gradient; then the interface widgets on
// top, laid out for the frame's size.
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

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/view.h"

namespace engine {

class World;
class Scene;

struct RenderStats {
    int drawCalls = 0;       // of the last frame, world and widgets
    int worldInstances = 0;  // objects drawn in the world pass
    int widgetQuads = 0;
};

class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shaders, builds the meshes and bakes the font found under
    // the asset folder (fonts/DejaVuSans-Bold.ttf). False, with one line in
    // `error`, when any of it fails.
    bool init(const std::filesystem::path& assetDir, std::string& error);

    // Draws one frame into the bound framebuffer, `width` x `height` pixels.
    // `stepFraction` (0..1) eases physics bodies between fixed steps.
    void draw(const Scene& scene, int width, int height, float stepFraction);
    void draw(World& world, int width, int height);

    const RenderStats& stats() const { return stats_; }
    // The view of the last frame (no camera: nullopt).
    const std::optional<View>& lastView() const { return lastView_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
    std::optional<View> lastView_;
};

// Reads the bound framebuffer's pixels as RGBA8 rows from the top down.
void readPixels(int width, int height, std::vector<std::uint8_t>& rgba);
// Writes RGBA8 rows (top down) as a PNG; false with `error` set on failure.
bool writePng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string& error);

}  // namespace engine
