// Reading drawn frames as pixels: a frame of the offscreen backend, which
// pixels an object covers (the frame drawn again with the object switched
// off, compared pixel by pixel), and how a text stands out from what lies
// behind it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/core/object.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"

namespace pictures {

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top down
    const std::uint8_t* at(int x, int y) const {
        return rgba.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
};

// The pixels where two frames differ by more than `threshold` (sum over the
// three colour channels).
struct Region {
    int count = 0;
    int minX = 0, minY = 0, maxX = -1, maxY = -1;  // inclusive bounds
    double centreX = 0, centreY = 0;
    bool inside(const engine::ScreenRect& r, float slack = 1.0f) const {
        const auto f = [](int v) { return static_cast<float>(v); };
        return count > 0 && f(minX) >= r.x - slack && f(minY) >= r.y - slack && f(maxX + 1) <= r.x + r.width + slack &&
               f(maxY + 1) <= r.y + r.height + slack;
    }
};

inline Region difference(const Frame& a, const Frame& b, int threshold = 24) {
    Region r;
    r.minX = a.width, r.minY = a.height;
    double sx = 0, sy = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const std::uint8_t* p = a.at(x, y);
            const std::uint8_t* q = b.at(x, y);
            const int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            if (d <= threshold) continue;
            ++r.count;
            r.minX = std::min(r.minX, x), r.maxX = std::max(r.maxX, x);
            r.minY = std::min(r.minY, y), r.maxY = std::max(r.maxY, y);
            sx += x + 0.5, sy += y + 0.5;
        }
    if (r.count > 0) r.centreX = sx / r.count, r.centreY = sy / r.count;
    return r;
}

// Draws the engine's scene as it stands now (no frame runs) and reads it back.
inline Frame drawNow(engine::OffscreenBackend& platform, engine::Engine& e) {
    e.drawFrame();
    Frame f{platform.width(), platform.height(), {}};
    platform.readFrame(f.rgba);
    return f;
}

// The pixels `object` (with its children) covers in the frame as it stands.
inline Region pixelsOf(engine::OffscreenBackend& platform, engine::Engine& e, engine::GameObject& object) {
    const Frame with = drawNow(platform, e);
    const bool was = object.activeSelf();
    object.setActiveSilently(false);
    const Frame without = drawNow(platform, e);
    object.setActiveSilently(was);
    return difference(with, without);
}

// Takes the keys' focus look off every shown button until the next frame
// runs: for tests of where a widget itself is drawn (the focus is drawn
// around its button, outside the button's rectangle).
inline void withoutFocusLook(engine::OffscreenBackend& platform, engine::Engine& e) {
    std::vector<engine::ShownButton> buttons;
    engine::shownButtons(e.scene(), static_cast<float>(platform.width()), static_cast<float>(platform.height()),
                         buttons);
    for (const engine::ShownButton& b : buttons) b.button->focused = b.button->focusShown = false;
}

// Relative luminance of an sRGB pixel, and the contrast ratio of two.
inline double luminance(const std::uint8_t* p) {
    const auto channel = [](std::uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(p[0]) + 0.7152 * channel(p[1]) + 0.0722 * channel(p[2]);
}
inline double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The ink of a text: its height in pixels and its contrast with what is drawn
// behind it, both read from the frame as it stands and the same frame with
// the text's line emptied (the widget's picture, if any, stays).
struct Ink {
    int height = 0;
    double contrast = 0;
};
inline Ink inkOf(engine::OffscreenBackend& platform, engine::Engine& e, engine::Text& text) {
    const Frame with = drawNow(platform, e);
    std::string line;
    line.swap(text.text);
    const Frame without = drawNow(platform, e);
    line.swap(text.text);
    const Region r = difference(with, without);
    Ink ink;
    if (r.count == 0) return ink;
    ink.height = r.maxY - r.minY + 1;
    // The glyphs' cores (not their soft edges or shadow): the pixels that
    // changed most, against the same pixels drawn without the text.
    double fore = 0, back = 0;
    int n = 0;
    for (int y = r.minY; y <= r.maxY; ++y)
        for (int x = r.minX; x <= r.maxX; ++x) {
            const std::uint8_t *p = with.at(x, y), *q = without.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 300) continue;
            fore += luminance(p), back += luminance(q), ++n;
        }
    if (n > 0) ink.contrast = contrast(fore / n, back / n);
    return ink;
}

}  // namespace pictures
