/*
 * Turns the bytes of an encoded picture into RGBA pixels held in memory, or into an error with a
 * printable reason. The header is read first, so a picture over maxSide is refused before its
 * pixels are decoded.
 */
#include "engine/render/picture_decode.h"

#include <stb_image.h>

#include <limits>

namespace engine {

namespace {

// The reader's reason, fit for a log line: some reasons quote bytes of the
// file itself (an unknown chunk's name), which may be anything.
std::string reason() {
    std::string text = stbi_failure_reason() ? stbi_failure_reason() : "unreadable";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return "not a picture: " + text;
}

}  // namespace

Result<PixelImage> decodePicture(std::string_view bytes, int maxSide) {
    // stb_image takes the length as an int, so a longer input is turned away before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Error{"not a picture (empty or too large)"};
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &w, &h, &channels))
        return Error{reason()};
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide)
        return Error{"picture of " + std::to_string(w) + "x" + std::to_string(h) + " is too large"};
    // The 4 asks for RGBA whatever the file holds, hence four bytes a pixel below: 2x3 gives 24.
    stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
    if (!pixels)
        return Error{reason()};
    PixelImage image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace engine
