// A font baked once into a signed-distance atlas (stb_truetype), so that one
// small texture draws crisp text at every size and pixel density. Covers
// printable ASCII; other characters draw as '?'.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine {

struct Glyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;            // atlas coordinates, 0..1
    float left = 0, top = 0, width = 0, height = 0;  // quad from the pen, in baked pixels (y down)
    float advance = 0;                               // baked pixels
};

class FontAtlas {
public:
    static constexpr float kBakeSize = 64.0f;  // pixel height the atlas is baked at
    static constexpr int kFirst = 32, kLast = 126;

    // Reads a TrueType file and bakes the atlas; one line saying why not otherwise.
    Status load(const std::filesystem::path& file);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }  // one byte per texel, rows top down
    const Glyph& glyph(char c) const;
    // Extra advance between two characters, baked pixels.
    float kerning(char a, char b) const;
    // Width of `text` drawn `size` pixels high.
    float measure(std::string_view text, float size) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::array<Glyph, kLast - kFirst + 1> glyphs_{};
    std::vector<float> kerning_;  // (kLast-kFirst+1)^2 pairs
};

}  // namespace engine
