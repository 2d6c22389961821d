// Reading picture files (PNG or JPEG) held in memory into pixels, on any thread.
#pragma once

#include <string_view>

#include "engine/core/assets.h"
#include "engine/core/result.h"

namespace engine {

// At most `maxSide` pixels on each side; a failure is one line saying why.
Result<PixelImage> decodePicture(std::string_view bytes, int maxSide = 4096);

}  // namespace engine
