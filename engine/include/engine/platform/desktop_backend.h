// The desktop backend: a GLFW window with an OpenGL ES 3.0 context
// (src/platform/desktop/desktop_backend.cpp says what it supports and lacks).
#pragma once

#include <memory>
#include <string>

#include "engine/platform/platform.h"

namespace engine {

struct DesktopDesc {
    int width = 360, height = 640;  // window size in screen coordinates
    bool vsync = true;              // one frame per display refresh
    std::string title = "zigzag";
};

// Opens the window; null with `error` set to one line (no display, no
// OpenGL ES 3.0) when it cannot.
std::unique_ptr<PlatformBackend> makeDesktopBackend(const DesktopDesc& desc, std::string& error);

}  // namespace engine
