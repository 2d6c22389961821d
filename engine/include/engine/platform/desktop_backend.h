// The desktop backend: a GLFW window with an OpenGL ES 3.0 context that the
// scene is drawn into (src/platform/desktop/desktop_backend.cpp says what it
// supports and lacks).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/platform/platform.h"

namespace engine {

struct DesktopDesc {
    int width = 360, height = 640;  // window size in screen coordinates
    bool vsync = true;              // one frame per display refresh
    std::filesystem::path assetDir; // the renderer's font and shaders' assets
    std::string title = "zigzag";
};

class DesktopBackend : public PlatformBackend {
public:
    // Opens the window and the renderer; null with `error` set to one line
    // (no display, no OpenGL ES 3.0, a renderer that cannot start) when it cannot.
    static std::unique_ptr<DesktopBackend> create(const DesktopDesc& desc, std::string& error);

    // Writes the last drawn frame, at the window's size in pixels, as a PNG;
    // false with `error` set when nothing was drawn or the file cannot be written.
    virtual bool writeScreenshot(const std::filesystem::path& file, std::string& error) = 0;
};

}  // namespace engine
