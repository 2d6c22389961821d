// The desktop backend: a GLFW window with an OpenGL ES 3.0 context that the
// scene is drawn into (src/platform/desktop/desktop_backend.cpp says what it
// supports and lacks).
#pragma once

#include <memory>
#include <string>

#include "engine/core/result.h"
#include "engine/platform/platform.h"

namespace engine {

struct DesktopDesc {
    int width = 360, height = 640;  // window size in screen coordinates
    bool vsync = true;              // one frame per display refresh
    std::string title{};            // the window's title, e.g. the game's name
};

class DesktopBackend : public PlatformBackend {
public:
    // Opens the window and its context; one line saying why not otherwise
    // (no display, no OpenGL ES 3.0).
    static Result<std::unique_ptr<DesktopBackend>> create(const DesktopDesc& desc);
};

}  // namespace engine
