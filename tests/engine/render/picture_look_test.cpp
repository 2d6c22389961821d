// Whether a picture is one colour outside its corners (drawn flat there).
#include "picture_look.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Paint = std::function<void(int x, int y, std::uint8_t* texel)>;

std::vector<std::uint8_t> picture(int w, int h, const Paint& paint) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* t = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
            t[0] = 20, t[1] = 21, t[2] = 30, t[3] = 200;
            paint(x, y, t);
        }
    return rgba;
}

struct Case {
    std::string name;
    int width, height;
    Paint paint;
    int corner;  // expected
};

TEST(PictureLook, OneColourOutsideItsCornersIsFound) {
    const auto clear = [](std::uint8_t* t) { t[3] = 0; };
    const Case cases[] = {
        {"one colour", 16, 16, [](int, int, std::uint8_t*) {}, 0},
        // A rounded panel: see-through texels within 3 of each corner.
        {"round corners", 64, 64,
         [&](int x, int y, std::uint8_t* t) {
             const int dx = std::min(x, 63 - x), dy = std::min(y, 63 - y);
             if (dx + dy < 3) clear(t);
         },
         3},
        {"one texel off at the far corner", 32, 16,
         [&](int x, int y, std::uint8_t* t) {
             if (x == 31 && y == 15) t[0] = 21;
         },
         1},
        // Another colour half-way along an edge is no corner.
        {"a mark on an edge", 32, 32,
         [&](int x, int y, std::uint8_t* t) {
             if (x == 16 && y == 0) clear(t);
         },
         -1},
        {"a gradient", 16, 16, [](int x, int, std::uint8_t* t) { t[0] = static_cast<std::uint8_t>(x * 10); }, -1},
        // Corners reaching half of the short side leave no flat cross.
        {"corners of half the side", 16, 8,
         [&](int x, int y, std::uint8_t* t) {
             if ((x < 4 || x >= 12) && (y < 4 || y >= 4)) clear(t);
         },
         -1},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> rgba = picture(c.width, c.height, c.paint);
        const engine::PictureLook look = engine::lookOf(rgba.data(), c.width, c.height);
        EXPECT_EQ(look.corner, c.corner) << c.name;
        if (c.corner >= 0) {
            EXPECT_FLOAT_EQ(look.flat[0], 20 / 255.0f) << c.name;
            EXPECT_FLOAT_EQ(look.flat[3], 200 / 255.0f) << c.name;
        }
    }
}

TEST(PictureLook, BrightnessIsTheMeanOfTheVisibleTexels) {
    // Half white and opaque, half black and see-through: the white alone counts.
    const std::vector<std::uint8_t> rgba = picture(8, 8, [](int x, int, std::uint8_t* t) {
        const std::uint8_t v = x < 4 ? 255 : 0;
        t[0] = t[1] = t[2] = v;
        t[3] = v;
    });
    EXPECT_NEAR(engine::lookOf(rgba.data(), 8, 8).luma, 1.0f, 1e-6f);
}

}  // namespace
