// Draws the pictures of the shipped house ads (assets/ads/catalogue.json):
// a zigzag path on a gradient, in banner and full-screen sizes.
//
//   c++ -std=c++20 -O2 -I/usr/include/stb tools/make_ad_creatives.cpp -o make_ad_creatives
//   ./make_ad_creatives assets/ads
//
// The pictures are part of the repository; run this only to change them.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Look {
    const char* name;
    int width, height;
    std::uint8_t top[3], bottom[3], path[3];
};

float zigzagDistance(float x, float y, float period, float amplitude, float centre) {
    // Distance (roughly) from the point to a triangle wave y = centre +- amplitude.
    const float phase = std::fmod(x / period, 1.0f);
    const float wave = centre + amplitude * (phase < 0.5f ? 4 * phase - 1 : 3 - 4 * phase);
    return std::fabs(y - wave) / std::sqrt(1 + std::pow(4 * amplitude / period, 2.0f));
}

bool draw(const std::string& folder, const Look& look) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(look.width * look.height * 3));
    const float scale = static_cast<float>(std::min(look.width, look.height));
    for (int py = 0; py < look.height; ++py)
        for (int px = 0; px < look.width; ++px) {
            const float t = static_cast<float>(py) / static_cast<float>(look.height - 1);
            const float d = zigzagDistance(static_cast<float>(px), static_cast<float>(py), scale * 0.9f,
                                           scale * 0.25f, static_cast<float>(look.height) * 0.55f);
            const float ink = std::clamp(1.0f - (d - scale * 0.06f), 0.0f, 1.0f);  // anti-aliased edge
            for (int c = 0; c < 3; ++c) {
                const float back = look.top[c] + (look.bottom[c] - look.top[c]) * t;
                pixels[static_cast<std::size_t>((py * look.width + px) * 3 + c)] =
                    static_cast<std::uint8_t>(back + (look.path[c] - back) * ink);
            }
        }
    const std::string file = folder + "/" + look.name + ".png";
    if (!stbi_write_png(file.c_str(), look.width, look.height, 3, pixels.data(), look.width * 3)) {
        std::fprintf(stderr, "make_ad_creatives: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ad_creatives FOLDER\n");
        return 2;
    }
    const Look looks[] = {
        {"banner_path", 640, 100, {40, 44, 52}, {60, 66, 80}, {255, 176, 59}},
        {"interstitial_path", 540, 960, {30, 90, 160}, {20, 30, 60}, {255, 255, 255}},
        {"rewarded_coins", 540, 960, {120, 60, 150}, {40, 20, 60}, {255, 210, 70}},
    };
    for (const auto& look : looks)
        if (!draw(argv[1], look)) return 1;
    return 0;
}
