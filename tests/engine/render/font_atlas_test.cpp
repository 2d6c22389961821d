// The font's atlas ships baked beside the font: it must be what baking the
// shipped font gives today (else the game draws stale glyphs, or bakes at
// every start), and an atlas baked from other bytes is never used.
#include "font_atlas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace
