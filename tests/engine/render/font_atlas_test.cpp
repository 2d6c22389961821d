// The font's atlas ships baked beside the font: it must be what baking the
// shipped font gives today (else the game draws stale glyphs, or bakes at
// every start), and an atlas baked from other bytes is never used.
#include "font_atlas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kFont = std::filesystem::path(ZIGZAG_ASSET_DIR) / "fonts" / "DejaVuSans-Bold.ttf";

std::vector<unsigned char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FontAtlas, TheShippedAtlasIsWhatBakingTheShippedFontGives) {
    engine::FontAtlas shipped;
    ASSERT_TRUE(shipped.load(kFont));
    EXPECT_FALSE(shipped.baked()) << "the atlas beside the font is missing or stale: run font_bake " << kFont;
    engine::FontAtlas fresh;
    ASSERT_TRUE(fresh.bake(bytesOf(kFont), kFont.string()));
    EXPECT_TRUE(shipped == fresh);
    EXPECT_GT(shipped.glyph('W').width, 0);
    EXPECT_NE(shipped.kerning('A', 'V'), 0);
}

TEST(FontAtlas, AnAtlasBakedFromAnotherFontIsNotUsed) {
    const auto dir = std::filesystem::temp_directory_path() / "zigzag_font_atlas_test";
    std::filesystem::create_directories(dir);
    const auto font = dir / "Font.ttf";
    std::vector<unsigned char> ttf = bytesOf(kFont);
    engine::FontAtlas real;
    ASSERT_TRUE(real.bake(ttf, "font"));
    // The atlas of the real font, beside a font file of one changed byte in a
    // table the bake does not read: same size, other fingerprint.
    ASSERT_TRUE(real.writeBaked(engine::FontAtlas::bakedPath(font), ttf));
    ttf[ttf.size() - 1] ^= 0x5a;
    std::ofstream(font, std::ios::binary)
        .write(reinterpret_cast<const char*>(ttf.data()), static_cast<std::streamsize>(ttf.size()));
    engine::FontAtlas loaded;
    ASSERT_TRUE(loaded.load(font));
    EXPECT_TRUE(loaded.baked());
    // A damaged atlas file is not used either.
    std::ofstream(engine::FontAtlas::bakedPath(font), std::ios::binary) << "ZZFA";
    engine::FontAtlas again;
    ASSERT_TRUE(again.load(font));
    EXPECT_TRUE(again.baked());
    std::filesystem::remove_all(dir);
}

// Glyph quads are cut down to the ink box: a box that misses a texel inside
// the outline cuts a letter, and one wider than the outline's texels wastes
// what the cut is for. Both the read and the freshly baked atlas have it.
TEST(FontAtlas, InkBoxesHoldEveryTexelInsideTheOutlineAndNoMore) {
    engine::FontAtlas shipped, fresh;
    ASSERT_TRUE(shipped.load(kFont));
    ASSERT_TRUE(fresh.bake(bytesOf(kFont), kFont.string()));
    constexpr int kOutline = 128;
    constexpr int kWithinATexel = 128 - 128 / 6;  // a distance unit per texel is 128/6
    int inked = 0;
    for (int code = engine::FontAtlas::kFirst; code <= engine::FontAtlas::kLast; ++code) {
        const char c = static_cast<char>(code);
        SCOPED_TRACE(std::string(1, c));
        const engine::Glyph& g = shipped.glyph(c);
        const engine::InkBox& box = shipped.ink(c);
        const engine::InkBox& again = fresh.ink(c);
        EXPECT_EQ(box.x0, again.x0);
        EXPECT_EQ(box.y0, again.y0);
        EXPECT_EQ(box.x1, again.x1);
        EXPECT_EQ(box.y1, again.y1);
        if (c == ' ') {
            EXPECT_TRUE(box.empty());
            continue;
        }
        ASSERT_FALSE(box.empty());
        EXPECT_GE(box.x0, 0);
        EXPECT_GE(box.y0, 0);
        EXPECT_LE(box.x1, g.width);
        EXPECT_LE(box.y1, g.height);
        const int gx = static_cast<int>(g.u0 * static_cast<float>(shipped.width()) + 0.5f);
        const int gy = static_cast<int>(g.v0 * static_cast<float>(shipped.height()) + 0.5f);
        bool left = false, right = false, top = false, bottom = false;
        for (int y = 0; y < static_cast<int>(g.height); ++y)
            for (int x = 0; x < static_cast<int>(g.width); ++x) {
                const int d = shipped.pixels()[static_cast<std::size_t>((gy + y) * shipped.width() + gx + x)];
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                const bool inside = fx >= box.x0 && fx < box.x1 && fy >= box.y0 && fy < box.y1;
                if (d >= kOutline) {
                    EXPECT_TRUE(inside) << "texel " << x << "," << y << " of the ink is cut off";
                }
                if (d >= kWithinATexel) {
                    left |= x == static_cast<int>(box.x0), right |= x + 1 == static_cast<int>(box.x1);
                    top |= y == static_cast<int>(box.y0), bottom |= y + 1 == static_cast<int>(box.y1);
                }
            }
        EXPECT_TRUE(left && right && top && bottom) << "the box is wider than the outline's texels";
        inked += (box.x1 - box.x0) * (box.y1 - box.y0) < g.width * g.height;
    }
    EXPECT_EQ(inked, engine::FontAtlas::kLast - engine::FontAtlas::kFirst);  // every glyph but the space is cut
}

}  // namespace
