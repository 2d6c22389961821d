// Reading back what was drawn, for the backends whose surface is a GL
// framebuffer (a window's back buffer, an offscreen framebuffer object).
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// The bound framebuffer's pixels, `width` x `height` from its lower-left
// corner, as RGBA8 rows from the top down.
void readFramebufferPixels(int width, int height, std::vector<std::uint8_t>& rgba);

}  // namespace engine
