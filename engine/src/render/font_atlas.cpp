#include "font_atlas.h"

#include <stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace engine {

namespace {
constexpr int kCount = FontAtlas::kLast - FontAtlas::kFirst + 1;
constexpr int kPadding = 6;                     // texels of distance around each glyph
constexpr unsigned char kOnEdge = 128;          // distance value on the outline
constexpr float kPerPixel = 128.0f / kPadding;  // distance units per texel

int indexOf(char c) {
    const int i = static_cast<unsigned char>(c);
    return i >= FontAtlas::kFirst && i <= FontAtlas::kLast ? i - FontAtlas::kFirst : '?' - FontAtlas::kFirst;
}
}  // namespace

Status FontAtlas::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{"font: cannot read " + file.string()};
    const std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info;
    if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)))
        return Error{"font: " + file.string() + ": not a TrueType font"};
    const float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);

    // Shelf packing into a fixed-width atlas.
    width_ = 1024;
    struct Bitmap {
        unsigned char* data = nullptr;
        int w = 0, h = 0, xoff = 0, yoff = 0;
    };
    std::array<Bitmap, kCount> bitmaps{};
    for (int i = 0; i < kCount; ++i) {
        Bitmap& b = bitmaps[static_cast<std::size_t>(i)];
        b.data =
            stbtt_GetCodepointSDF(&info, scale, kFirst + i, kPadding, kOnEdge, kPerPixel, &b.w, &b.h, &b.xoff, &b.yoff);
    }
    int x = 1, y = 1, shelf = 0;
    std::array<std::pair<int, int>, kCount> at{};
    for (int i = 0; i < kCount; ++i) {
        const Bitmap& b = bitmaps[static_cast<std::size_t>(i)];
        if (x + b.w + 1 > width_) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        at[static_cast<std::size_t>(i)] = {x, y};
        x += b.w + 1;
        shelf = std::max(shelf, b.h);
    }
    height_ = 1;
    while (height_ < y + shelf + 1) height_ *= 2;
    pixels_.assign(static_cast<std::size_t>(width_ * height_), 0);

    for (int i = 0; i < kCount; ++i) {
        const Bitmap& b = bitmaps[static_cast<std::size_t>(i)];
        const auto [gx, gy] = at[static_cast<std::size_t>(i)];
        for (int row = 0; row < b.h; ++row)
            std::copy_n(b.data + row * b.w, b.w, pixels_.begin() + (gy + row) * width_ + gx);
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info, kFirst + i, &advance, &lsb);
        Glyph& g = glyphs_[static_cast<std::size_t>(i)];
        g.advance = static_cast<float>(advance) * scale;
        g.left = static_cast<float>(b.xoff);
        g.top = static_cast<float>(b.yoff);
        g.width = static_cast<float>(b.w);
        g.height = static_cast<float>(b.h);
        g.u0 = static_cast<float>(gx) / static_cast<float>(width_);
        g.v0 = static_cast<float>(gy) / static_cast<float>(height_);
        g.u1 = static_cast<float>(gx + b.w) / static_cast<float>(width_);
        g.v1 = static_cast<float>(gy + b.h) / static_cast<float>(height_);
        if (b.data) stbtt_FreeSDF(b.data, nullptr);
    }
    kerning_.assign(static_cast<std::size_t>(kCount * kCount), 0.0f);
    for (int a = 0; a < kCount; ++a)
        for (int b = 0; b < kCount; ++b)
            kerning_[static_cast<std::size_t>(a * kCount + b)] =
                static_cast<float>(stbtt_GetCodepointKernAdvance(&info, kFirst + a, kFirst + b)) * scale;
    return {};
}

const Glyph& FontAtlas::glyph(char c) const { return glyphs_[static_cast<std::size_t>(indexOf(c))]; }

float FontAtlas::kerning(char a, char b) const {
    if (kerning_.empty()) return 0;
    return kerning_[static_cast<std::size_t>(indexOf(a) * kCount + indexOf(b))];
}

float FontAtlas::measure(std::string_view text, float size) const {
    float pen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        pen += glyph(text[i]).advance;
        if (i + 1 < text.size()) pen += kerning(text[i], text[i + 1]);
    }
    return pen * size / kBakeSize;
}

}  // namespace engine
