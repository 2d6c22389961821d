// Writing pictures as PNG files (screenshots).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/core/result.h"

namespace engine {

// Writes RGBA8 rows (top down) of `width` x `height` pixels as a PNG; one
// line saying why not otherwise ("no picture to write", "cannot write FILE").
Status writePng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace engine
