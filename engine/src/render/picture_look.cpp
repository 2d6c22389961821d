#include "picture_look.h"

#include <algorithm>
#include <cstddef>

namespace engine {

PictureLook lookOf(const std::uint8_t* pixels, int w, int h) {
    PictureLook look;
    if (w <= 0 || h <= 0) return look;
    const auto texel = [&](int x, int y) {
        return pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
    };
    double sum = 0, weight = 0;
    // The colour at the middle; each texel of another colour must lie in a
    // corner square reaching at least as far from the corner, along both sides.
    const std::uint8_t* middle = texel(w / 2, h / 2);
    int corner = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = texel(x, y);
            const double a = p[3] / 255.0;
            sum += a * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
            weight += a;
            if (!std::equal(p, p + 4, middle))
                corner = std::max({corner, std::min(x + 1, w - x), std::min(y + 1, h - y)});
        }
    look.luma = weight > 0 ? static_cast<float>(sum / weight) : 1.0f;
    if (2 * corner < std::min(w, h)) {
        look.corner = corner;
        for (int k = 0; k < 4; ++k) look.flat[k] = middle[k] / 255.0f;
    }
    return look;
}

}  // namespace engine
