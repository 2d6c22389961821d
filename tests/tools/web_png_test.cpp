// tools/web_png.py makes the browser's copies of the pictures (packed
// harder, or filtered and left unpacked for the brotli of the data file)
// and of the font atlas (marked as the bake of the font cut down to ASCII).
// The game must read the same pixels from every copy, and take the atlas
// as it is instead of baking the cut font at start.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font_atlas.h"

namespace {

namespace fs = std::filesystem;
const fs::path kAssets = ZIGZAG_ASSET_DIR;

std::vector<unsigned char> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const fs::path& p) {
    std::string text(1, '\'');
    text += p.string();
    text += '\'';
    return text;
}

struct Pixels {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> rgba;
};

Pixels decode(const fs::path& file) {
    const std::vector<unsigned char> bytes = bytesOf(file);
    Pixels p;
    unsigned char* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &p.width, &p.height, &p.channels, 4);
    if (data) p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    stbi_image_free(data);
    return p;
}

class WebPng : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zigzag_web_png_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Every picture the game ships, both ways: the same pixels, the packed
// copy never larger, the unpacked one packed by nothing but its filter.
TEST_F(WebPng, EveryPictureKeepsItsPixels) {
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(kAssets / "pictures")) {
        if (entry.path().extension() != ".png") continue;
        ++seen;
        const fs::path packed = dir_ / "packed.png", stored = dir_ / "stored.png";
        ASSERT_EQ(
            run(std::string(ZIGZAG_PYTHON3) + " " ZIGZAG_WEB_PNG " " + quoted(entry.path()) + " " + quoted(packed)), 0);
        ASSERT_EQ(run(std::string(ZIGZAG_PYTHON3) + " " ZIGZAG_WEB_PNG " --stored " + quoted(entry.path()) + " " +
                      quoted(stored)),
                  0);
        const Pixels was = decode(entry.path());
        ASSERT_FALSE(was.rgba.empty()) << entry.path();
        for (const fs::path& copy : {packed, stored}) {
            const Pixels now = decode(copy);
            EXPECT_EQ(now.width, was.width) << copy << " of " << entry.path();
            EXPECT_EQ(now.height, was.height) << copy << " of " << entry.path();
            EXPECT_EQ(now.channels, was.channels) << copy << " of " << entry.path();
            EXPECT_TRUE(now.rgba == was.rgba) << copy << " of " << entry.path() << " has other pixels";
        }
        EXPECT_LE(fs::file_size(packed), fs::file_size(entry.path())) << entry.path();
        // Unpacked: the filtered rows and a few bytes of framing per block.
        EXPECT_GE(fs::file_size(stored),
                  static_cast<std::uintmax_t>(was.width) * static_cast<std::uintmax_t>(was.height))
            << entry.path();
    }
    EXPECT_GT(seen, 0);
}

// The browser's atlas: the shipped one, marked for the cut font. The game
// reads it without baking, and it is what baking the cut font gives.
TEST_F(WebPng, TheBrowsersAtlasIsTakenForTheCutFontsBake) {
    if (std::string(ZIGZAG_PYFTSUBSET).empty()) GTEST_SKIP() << "no pyftsubset (tools/install-deps.sh installs it)";
    const fs::path font = kAssets / "fonts" / "DejaVuSans-Bold.ttf";
    const fs::path cut = dir_ / "Cut.ttf";
    ASSERT_EQ(
        run(std::string(ZIGZAG_PYFTSUBSET) + " " + quoted(font) +
            " --unicodes=U+0020-007E --layout-features=kern --legacy-kern --no-hinting --output-file=" + quoted(cut)),
        0);
    ASSERT_EQ(run(std::string(ZIGZAG_PYTHON3) + " " ZIGZAG_WEB_PNG " --stored --atlas " +
                  quoted(engine::FontAtlas::bakedPath(font)) + " " + quoted(cut) + " " +
                  quoted(engine::FontAtlas::bakedPath(cut))),
              0);
    engine::FontAtlas shipped;
    ASSERT_TRUE(shipped.load(cut));
    EXPECT_FALSE(shipped.baked()) << "the game did not take the browser's atlas and baked the cut font";
    engine::FontAtlas fresh;
    ASSERT_TRUE(fresh.bake(bytesOf(cut), cut.string()));
    EXPECT_TRUE(shipped == fresh) << "the cut font bakes to another atlas than the shipped one";

    // Marked for another font, it is not taken.
    ASSERT_EQ(
        run(std::string(ZIGZAG_PYTHON3) + " " ZIGZAG_WEB_PNG " --atlas " + quoted(engine::FontAtlas::bakedPath(font)) +
            " " + quoted(font) + " " + quoted(engine::FontAtlas::bakedPath(cut))),
        0);
    engine::FontAtlas other;
    ASSERT_TRUE(other.load(cut));
    EXPECT_TRUE(other.baked());
}

TEST_F(WebPng, WhatIsNoPictureOrAtlasIsRefused) {
    const fs::path text = dir_ / "not.png";
    std::ofstream(text) << "not a picture";
    EXPECT_NE(run(std::string(ZIGZAG_PYTHON3) + " " ZIGZAG_WEB_PNG " " + quoted(text) + " " + quoted(dir_ / "out.png") +
                  " 2>/dev/null"),
              0);
    EXPECT_NE(run(std::string(ZIGZAG_PYTHON3) + " " ZIGZAG_WEB_PNG " --atlas " + quoted(text) + " " + quoted(text) +
                  " " + quoted(dir_ / "out.atlas") + " 2>/dev/null"),
              0);
    EXPECT_FALSE(fs::exists(dir_ / "out.atlas"));
}

}  // namespace
