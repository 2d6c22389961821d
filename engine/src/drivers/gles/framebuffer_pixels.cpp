/*
 * Copies the bound framebuffer into the caller's vector in one glReadPixels call, then swaps whole
 * rows in place so the top row comes first.
 */
#include "framebuffer_pixels.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstddef>

namespace engine {

void readFramebufferPixels(int width, int height, std::vector<std::uint8_t>& rgba) {
    const auto row = static_cast<std::size_t>(width) * 4;
    rgba.resize(row * static_cast<std::size_t>(height));
    // Keeps rows tightly packed, as the row arithmetic assumes: under an alignment of 8, 12-byte
    // rows would be padded to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL reads bottom-up; turn the rows over.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                         rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)),
                         rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y)));
}

}  // namespace engine
