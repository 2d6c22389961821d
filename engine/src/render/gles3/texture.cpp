/*
 * Turns a picture into a mipmapped GL texture and hands its name to the caller, who owns it. The
 * file overload decodes to RGBA8, passes the pixels to the other overload and frees them. That one
 * uploads level 0, then builds each smaller level on the CPU from the one before. Both need a
 * current GL context and leave the new texture bound to the active unit.
 */
#include "texture.h"

#include <stb_image.h>

#include <algorithm>
#include <vector>

namespace engine::gles3 {

namespace {

// The next mip level: each texel the mean of the (up to) 2x2 texels above it,
// as the driver's own mipmaps average them. Made here rather than by
// glGenerateMipmap, which makes a software driver compile shaders of its own
// at the first draw.
void halve(const std::uint8_t* from, int w, int h, std::vector<std::uint8_t>& to, int& tw, int& th) {
    tw = std::max(1, w / 2), th = std::max(1, h / 2);
    const auto W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
    const auto TW = static_cast<std::size_t>(tw), TH = static_cast<std::size_t>(th);
    to.resize(TW * TH * 4);
    auto texel = [&](std::size_t x, std::size_t y) { return from + (y * W + x) * 4; };
    for (std::size_t y = 0; y < TH; ++y) {
        // The clamp matters only for a side of 1, where both samples are texel 0. An odd side
        // loses its last texel: width 5 gives 2, read from columns 0 to 3.
        const std::size_t y0 = std::min(2 * y, H - 1), y1 = std::min(2 * y + 1, H - 1);
        for (std::size_t x = 0; x < TW; ++x) {
            const std::size_t x0 = std::min(2 * x, W - 1), x1 = std::min(2 * x + 1, W - 1);
            const std::uint8_t *a = texel(x0, y0), *b = texel(x1, y0), *c = texel(x0, y1), *d = texel(x1, y1);
            std::uint8_t* out = to.data() + (y * TW + x) * 4;
            // Adding 2 rounds to nearest: a sum of 6 gives 2, not 1.
            for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
        }
    }
}

}  // namespace

Result<GLuint> loadTexture(const std::string& file, engine::PictureLook* look, int (*size)[2]) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &w, &h, &channels, 4);
    // On failure `look` and `size` stay unwritten.
    if (!pixels)
        return Error{"picture: " + file + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable")};
    const GLuint texture = loadTexture(pixels, w, h, look);
    stbi_image_free(pixels);
    if (size) (*size)[0] = w, (*size)[1] = h;
    return texture;
}

GLuint loadTexture(const std::uint8_t* pixels, int w, int h, engine::PictureLook* look) {
    if (look) *look = lookOf(pixels, w, h);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Two buffers take turns, so halve never resizes the one it is reading.
    std::vector<std::uint8_t> level[2];
    const std::uint8_t* above = pixels;
    // Runs down to 1x1 (4x2, 2x1, 1x1), since the mipmap filter below needs a complete chain to
    // sample.
    for (int i = 1, lw = w, lh = h; lw > 1 || lh > 1; ++i) {
        std::vector<std::uint8_t>& next = level[i % 2];
        int nw = 0, nh = 0;
        halve(above, lw, lh, next, nw, nh);
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
        above = next.data(), lw = nw, lh = nh;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace engine::gles3
