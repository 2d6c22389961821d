// A font baked once into a signed-distance atlas (stb_truetype), so that one
// small texture draws crisp text at every size and pixel density. Covers
// printable ASCII; other characters draw as '?'. Baking takes tens of
// milliseconds, so the atlas ships baked beside the font (FONT.atlas, made by
// tools/font_bake); it is used when it was baked from the same font file
// with the same settings, and the font is baked at start otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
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

// The part of a glyph's quad that holds its outline: baked pixels from the
// quad's top left corner. Outside it the distance field only fades to
// nothing, so a quad cut down to it (and a pixel or two round) draws the
// same glyph over far fewer pixels.
struct InkBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class FontAtlas {
public:
    static constexpr float kBakeSize = 64.0f;  // pixel height the atlas is baked at
    static constexpr int kFirst = 32, kLast = 126;

    // Reads a TrueType file and its baked atlas beside it, or bakes the atlas
    // when that is missing or stale; one line saying why not otherwise.
    Status load(const std::filesystem::path& file);
    // Bakes the atlas from a TrueType file's bytes.
    Status bake(std::span<const unsigned char> ttf, const std::string& where);
    // Writes the atlas as `load` reads it, marked as baked from `ttf`.
    Status writeBaked(const std::filesystem::path& file, std::span<const unsigned char> ttf) const;
    static std::filesystem::path bakedPath(const std::filesystem::path& font);  // FONT.ttf -> FONT.atlas
    bool baked() const { return baked_; }  // the last load baked (true) or read the baked atlas
    // Lets the texels go once they are a texture; the metrics stay.
    void releasePixels() { std::vector<std::uint8_t>().swap(pixels_); }

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }  // one byte per texel, rows top down
    const Glyph& glyph(char c) const;
    // Where the glyph's texels reach within a texel of the outline (the
    // outline itself lies between texels); empty for a glyph with none.
    const InkBox& ink(char c) const;
    // Extra advance between two characters, baked pixels.
    float kerning(char a, char b) const;
    // Width of `text` drawn `size` pixels high.
    float measure(std::string_view text, float size) const;

    friend bool operator==(const FontAtlas&, const FontAtlas&);

private:
    // Reads a baked atlas; false when it is not one baked from `ttf`.
    bool readBaked(const std::vector<unsigned char>& bytes, std::span<const unsigned char> ttf);
    void findInk();  // from the texels


    bool baked_ = false;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::array<Glyph, kLast - kFirst + 1> glyphs_{};
    std::array<InkBox, kLast - kFirst + 1> ink_{};
    std::vector<float> kerning_;  // (kLast-kFirst+1)^2 pairs
};

}  // namespace engine
