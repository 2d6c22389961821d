/*
 * Writes tightly packed RGBA rows to a PNG file and reports failure as an error.
 */
#include "engine/render/png_file.h"

#include <stb_image_write.h>

namespace engine {

Status writePng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgba) {
    // A 2x3 picture needs 24 bytes; a longer buffer passes and its tail is unused.
    if (width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return Error{"no picture to write"};
    if (!stbi_write_png(file.string().c_str(), width, height, 4, rgba.data(), width * 4))
        return Error{"cannot write " + file.string()};
    return {};
}

}  // namespace engine
