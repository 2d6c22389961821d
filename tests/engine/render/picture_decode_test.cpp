// Pictures read from bytes that came over the network: PNG and JPEG whole,
// everything else one line of why.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/picture_decode.h"

namespace {

// A 16x8 picture: the left half red, the right half blue.
std::vector<unsigned char> halves() {
    std::vector<unsigned char> rgb(16 * 8 * 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            unsigned char* p = &rgb[static_cast<std::size_t>((y * 16 + x) * 3)];
            p[0] = x < 8 ? 230 : 20;
            p[2] = x < 8 ? 20 : 230;
        }
    return rgb;
}

void append(void* out, void* data, int size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string encoded(bool jpeg) {
    const std::vector<unsigned char> rgb = halves();
    std::string out;
    if (jpeg)
        stbi_write_jpg_to_func(append, &out, 16, 8, 3, rgb.data(), 95);
    else
        stbi_write_png_to_func(append, &out, 16, 8, 3, rgb.data(), 16 * 3);
    return out;
}

TEST(PictureDecode, PngAndJpegComeOutAsTheirPixels) {
    for (bool jpeg : {false, true}) {
        const std::string bytes = encoded(jpeg);
        ASSERT_FALSE(bytes.empty());
        auto image = engine::decodePicture(bytes);
        ASSERT_TRUE(image) << (jpeg ? "jpeg: " : "png: ") << image.error();
        ASSERT_EQ(image->width, 16);
        ASSERT_EQ(image->height, 8);
        ASSERT_EQ(image->rgba.size(), 16u * 8u * 4u);
        // JPEG is lossy: the colours within a margin, away from the seam.
        for (int x : {1, 14}) {
            const std::uint8_t* p = &image->rgba[static_cast<std::size_t>((4 * 16 + x) * 4)];
            const int red = x < 8 ? 230 : 20, blue = x < 8 ? 20 : 230;
            EXPECT_LT(std::abs(p[0] - red), 24) << jpeg << " x " << x;
            EXPECT_LT(std::abs(p[2] - blue), 24) << jpeg << " x " << x;
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(PictureDecode, WhatIsNoPictureOrTooLargeIsRefusedWithAReason) {
    const std::string jpeg = encoded(true);
    const struct {
        std::string bytes;
        int maxSide;
        const char* starts;
    } cases[] = {
        {"", 4096, "not a picture"},
        {"GIF89a......", 4096, "not a picture"},
        {jpeg.substr(0, 40), 4096, "not a picture"},  // cut short
        {jpeg, 8, "picture of 16x8 is too large"},
        // A chunk the reader does not know, named by four bytes of the file:
        // the reason quotes them, made printable.
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0\x93\x3f\x0c\x3d"
                     "\0\0\0\x00\x01\xfe\n\x07", 41) + std::string(8, '\0'),
         4096, "not a picture"},
    };
    for (const auto& c : cases) {
        auto image = engine::decodePicture(c.bytes, c.maxSide);
        ASSERT_FALSE(image) << c.starts;
        EXPECT_TRUE(image.error().starts_with(c.starts)) << image.error();
        for (char ch : image.error())
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7f) << image.error();
    }
}

}  // namespace
