// What a picture looks like to the renderer, found once when it is loaded
// (on the processor, before it becomes a texture).
#pragma once

#include <cstdint>

namespace engine {

struct PictureLook {
    float luma = 1;  // the mean brightness (0..1) of the visible pixels
    // Every texel outside the four `corner` x `corner` squares at the
    // picture's corners is `flat` (0..1 per channel): a rounded panel is
    // one colour but for its corners. -1 when the picture is not one colour
    // there, or only in less than half of each side.
    int corner = -1;
    float flat[4] = {0, 0, 0, 0};
};

// `rgba`: width x height texels, RGBA8, rows from the top.
PictureLook lookOf(const std::uint8_t* rgba, int width, int height);

}  // namespace engine
