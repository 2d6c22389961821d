// Draws the interface pictures of the game (sound switch, arrows, buttons)
// as simple shapes and writes them as PNG files into a folder; with a second
// folder, also the icons of the browser build (home screen and tab).
//
//   c++ -std=c++20 -O2 -I/usr/include/stb tools/make_pictures.cpp -o make_pictures
//   ./make_pictures assets/pictures game/web/page/icons
//
// The pictures are part of the repository; run this only to change them.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kInk{40, 44, 52, 255};
constexpr Rgba kAccent{255, 176, 59, 255};
constexpr Rgba kMuted{150, 150, 160, 255};
// Faces of the buttons that carry white text: dark enough for at least 4.5:1
// with it, a hovered button's brightening included.
constexpr Rgba kButtonFace{176, 68, 0, 255};
constexpr Rgba kDeepFace{48, 56, 80, 255};
constexpr Rgba kDeepRim{150, 160, 190, 255};

// A picture is a function of the pixel centre in the unit square (0..1, y down).
using Shader = std::function<Rgba(float x, float y)>;

bool write(const std::string& folder, const char* name, int size, const Shader& shade) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4));
    constexpr int kSamples = 4;  // per axis, for smooth edges
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            float acc[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float x = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) / static_cast<float>(size);
                    const float y = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) / static_cast<float>(size);
                    const Rgba c = shade(x, y);
                    const float a = c.a / 255.0f;
                    acc[0] += c.r * a, acc[1] += c.g * a, acc[2] += c.b * a, acc[3] += c.a;
                }
            const float n = kSamples * kSamples;
            const float alpha = acc[3] / n;
            std::uint8_t* p = &pixels[static_cast<std::size_t>((py * size + px) * 4)];
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<std::uint8_t>(alpha > 0 ? std::clamp(acc[i] / n * 255.0f / alpha, 0.0f, 255.0f) : 0);
            p[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
        }
    const std::string file = folder + "/" + name + ".png";
    if (!stbi_write_png(file.c_str(), size, size, 4, pixels.data(), size * 4)) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

float dist(float x, float y, float cx, float cy) { return std::hypot(x - cx, y - cy); }

bool inRoundedBox(float x, float y, float half, float radius) {
    const float dx = std::max(std::abs(x - 0.5f) - (half - radius), 0.0f);
    const float dy = std::max(std::abs(y - 0.5f) - (half - radius), 0.0f);
    return std::hypot(dx, dy) <= radius;
}

// Inside the triangle pointing right (or left when mirrored) in the middle.
bool inArrow(float x, float y, bool left) {
    if (left) x = 1 - x;
    const float tip = 0.72f, back = 0.34f, half = 0.26f;
    if (x < back || x > tip) return false;
    return std::abs(y - 0.5f) <= half * (tip - x) / (tip - back);
}

// A speaker: a box and a cone.
bool inSpeaker(float x, float y) {
    if (x >= 0.22f && x <= 0.36f && std::abs(y - 0.5f) <= 0.1f) return true;
    if (x >= 0.36f && x <= 0.52f) return std::abs(y - 0.5f) <= 0.1f + (x - 0.36f) * 1.2f;
    return false;
}

bool inWaves(float x, float y) {
    for (float r : {0.2f, 0.3f}) {
        const float d = dist(x, y, 0.5f, 0.5f);
        if (x > 0.58f && std::abs(d - r) < 0.025f && std::abs(y - 0.5f) < r * 0.75f) return true;
    }
    return false;
}

bool inCross(float x, float y) {
    if (x < 0.6f || x > 0.82f || std::abs(y - 0.5f) > 0.11f) return false;
    const float u = x - 0.71f, v = y - 0.5f;
    return std::abs(u - v) < 0.03f || std::abs(u + v) < 0.03f;
}

// A large cross in the middle, for close buttons.
bool inCloseCross(float x, float y) {
    const float u = x - 0.5f, v = y - 0.5f;
    if (std::abs(u) > 0.2f || std::abs(v) > 0.2f) return false;
    return std::abs(u - v) < 0.06f || std::abs(u + v) < 0.06f;
}

Shader roundButton(std::function<bool(float, float)> symbol, Rgba face, Rgba ink) {
    return [=](float x, float y) {
        if (dist(x, y, 0.5f, 0.5f) > 0.48f) return kClear;
        return symbol(x, y) ? ink : face;
    };
}

Shader wideButton(Rgba face) {
    return [=](float x, float y) { return inRoundedBox(x, y, 0.48f, 0.16f) ? face : kClear; };
}

// A wide button with a light rim, for dark faces on dark backdrops.
Shader rimmedButton(Rgba face, Rgba rim) {
    return [=](float x, float y) {
        if (!inRoundedBox(x, y, 0.48f, 0.16f)) return kClear;
        return inRoundedBox(x, y, 0.44f, 0.12f) ? face : rim;
    };
}

// Distance from a point to the segment a-b.
float segmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return dist(x, y, ax + t * vx, ay + t * vy);
}

// The game's icon: a zig-zag path climbing away over a sky, the orange
// figure on it. `inset` shrinks the drawing towards the centre (maskable
// icons keep their content inside the middle 80 %); `rounded` cuts the
// corners of the plain icon.
Shader gameIcon(float inset, bool rounded) {
    return [=](float px, float py) {
        if (rounded && !inRoundedBox(px, py, 0.5f, 0.18f)) return kClear;
        const Rgba skyTop{92, 158, 204, 255}, skyBottom{178, 214, 232, 255};
        const float k = std::clamp(py, 0.0f, 1.0f);
        Rgba out{static_cast<std::uint8_t>(skyTop.r + (skyBottom.r - skyTop.r) * k),
                 static_cast<std::uint8_t>(skyTop.g + (skyBottom.g - skyTop.g) * k),
                 static_cast<std::uint8_t>(skyTop.b + (skyBottom.b - skyTop.b) * k), 255};
        const float x = 0.5f + (px - 0.5f) / (1.0f - 2.0f * inset);
        const float y = 0.5f + (py - 0.5f) / (1.0f - 2.0f * inset);
        constexpr float path[][2] = {{0.30f, 1.05f}, {0.62f, 0.74f}, {0.36f, 0.50f}, {0.66f, 0.24f}, {0.50f, 0.08f}};
        float d = 1e9f, shadow = 1e9f;
        for (std::size_t i = 0; i + 1 < std::size(path); ++i) {
            d = std::min(d, segmentDistance(x, y, path[i][0], path[i][1], path[i + 1][0], path[i + 1][1]));
            shadow = std::min(shadow, segmentDistance(x, y - 0.035f, path[i][0], path[i][1], path[i + 1][0], path[i + 1][1]));
        }
        const float width = 0.085f;
        if (shadow < width) out = Rgba{70, 96, 120, 255};
        if (d < width) out = Rgba{246, 240, 226, 255};
        if (dist(x, y, 0.62f, 0.66f) < 0.085f) out = kAccent;
        return out;
    };
}

// The HUD's icons, drawn on their own (the HUD's dark backing is behind them).
// Paths left: a zig-zag of three strokes climbing to a flag.
Rgba pathIcon(float x, float y) {
    constexpr float pts[][2] = {{0.18f, 0.86f}, {0.50f, 0.62f}, {0.26f, 0.40f}, {0.58f, 0.18f}};
    float d = 1e9f;
    for (std::size_t i = 0; i + 1 < std::size(pts); ++i)
        d = std::min(d, segmentDistance(x, y, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]));
    if (d < 0.075f) return Rgba{246, 240, 226, 255};
    if (x >= 0.58f && x <= 0.62f && y >= 0.08f && y <= 0.20f) return kWhite;                       // the pole
    if (x > 0.62f && x < 0.86f && y >= 0.08f && y <= 0.08f + 0.12f * (0.86f - x) / 0.24f) return kAccent;  // the flag
    return kClear;
}

// A coin: a gold disc with a darker rim and a bright inner ring.
Rgba coinIcon(float x, float y) {
    const float d = dist(x, y, 0.5f, 0.5f);
    if (d > 0.42f) return kClear;
    if (d > 0.36f) return Rgba{196, 140, 20, 255};
    if (std::abs(d - 0.25f) < 0.03f) return Rgba{255, 236, 140, 255};
    return Rgba{255, 204, 40, 255};
}

// A diamond: a cut stone, its table lighter than its pavilion.
Rgba diamondIcon(float x, float y) {
    const float u = std::abs(x - 0.5f);
    if (y >= 0.22f && y <= 0.40f && u <= 0.22f + (y - 0.22f) * 0.8f) return Rgba{170, 236, 255, 255};
    if (y > 0.40f && y <= 0.84f && u <= 0.364f * (0.84f - y) / 0.44f) return Rgba{80, 196, 240, 255};
    return kClear;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_pictures FOLDER [ICON_FOLDER]\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    if (argc == 3) {
        const std::string icons = argv[2];
        ok &= write(icons, "icon-192", 192, gameIcon(0.0f, true));
        ok &= write(icons, "icon-512", 512, gameIcon(0.0f, true));
        ok &= write(icons, "icon-maskable-512", 512, gameIcon(0.1f, false));
    }
    ok &= write(folder, "soundOn", 128, roundButton([](float x, float y) { return inSpeaker(x, y) || inWaves(x, y); },
                                                    kWhite, kInk));
    ok &= write(folder, "soundOff", 128, roundButton([](float x, float y) { return inSpeaker(x, y) || inCross(x, y); },
                                                     kWhite, kMuted));
    ok &= write(folder, "arrowRight", 128, roundButton([](float x, float y) { return inArrow(x, y, false); }, kWhite, kInk));
    ok &= write(folder, "arrowLeft", 128, roundButton([](float x, float y) { return inArrow(x, y, true); }, kWhite, kInk));
    // Dark with a white cross, and a light ring so it shows on any creative.
    ok &= write(folder, "buttonClose", 128, [](float x, float y) {
        const float d = dist(x, y, 0.5f, 0.5f);
        if (d > 0.48f) return kClear;
        if (d > 0.43f) return kWhite;
        return inCloseCross(x, y) ? kWhite : kInk;
    });
    ok &= write(folder, "buttonPlay", 128, roundButton([](float x, float y) { return inArrow(x, y, false); }, kAccent, kWhite));
    ok &= write(folder, "buttonWide", 128, wideButton(kButtonFace));
    ok &= write(folder, "buttonDeep", 128, rimmedButton(kDeepFace, kDeepRim));
    ok &= write(folder, "buttonPlain", 128, wideButton(kWhite));
    ok &= write(folder, "panel", 64, [](float x, float y) {
        return inRoundedBox(x, y, 0.5f, 0.1f) ? Rgba{20, 22, 30, 200} : kClear;
    });
    // The games service's screens: the panel, opaque.
    ok &= write(folder, "panelSolid", 64, [](float x, float y) {
        return inRoundedBox(x, y, 0.5f, 0.1f) ? Rgba{20, 22, 30, 255} : kClear;
    });
    // The store's backdrop: the panel's tint with square edges, laid in
    // pieces around the spot where the browsed figure shows undimmed.
    ok &= write(folder, "shade", 16, [](float, float) { return Rgba{20, 22, 30, 200}; });
    ok &= write(folder, "iconPath", 128, pathIcon);
    ok &= write(folder, "iconCoin", 128, coinIcon);
    ok &= write(folder, "iconDiamond", 128, diamondIcon);
    return ok ? 0 : 1;
}
