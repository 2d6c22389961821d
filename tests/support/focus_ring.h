// Reading the keys' and pads' focus off a picture: the ring drawn around the
// focused button (a near-white band, then a dark rim, a few pixels off the
// button's rectangle), looked for going out from the middle of each side.
#pragma once

#include <array>

#include "engine/ui/layout.h"

namespace pictures {

// `at(x, y)` gives a pixel's {r, g, b}; `width` x `height` is the picture's
// size. True when all four sides show the band and then the rim within
// `reach` pixels of the rectangle.
template <class PixelAt>
bool focusRingAround(const PixelAt& at, const engine::ScreenRect& r, int width, int height, int reach = 16) {
    const int left = static_cast<int>(r.x), top = static_cast<int>(r.y);
    const int right = static_cast<int>(r.x + r.width), bottom = static_cast<int>(r.y + r.height);
    const int midX = static_cast<int>(r.x + r.width / 2), midY = static_cast<int>(r.y + r.height / 2);
    struct Side {
        int x, y, dx, dy;
    };
    const Side sides[] = {{midX, top - 1, 0, -1}, {midX, bottom, 0, 1}, {left - 1, midY, -1, 0}, {right, midY, 1, 0}};
    for (const Side& s : sides) {
        bool light = false, rim = false;
        for (int i = 0; i < reach && !rim; ++i) {
            const int x = s.x + s.dx * i, y = s.y + s.dy * i;
            if (x < 0 || y < 0 || x >= width || y >= height) break;
            const std::array<int, 3> p = at(x, y);
            if (!light) light = p[0] >= 225 && p[1] >= 225 && p[2] >= 225;
            else rim = p[0] <= 110 && p[1] <= 110 && p[2] <= 110;
        }
        if (!rim) return false;
    }
    return true;
}

}  // namespace pictures
