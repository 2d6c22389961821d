// Feeds arbitrary bytes to the picture reader, as an ad's picture arrives
// from the network. Whatever it accepts must be whole pixels of a size within
// the limit; whatever it refuses must say why in one printable line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/render/picture_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr int kMaxSide = 512;  // small, so that the fuzzer's memory holds
    const auto image = engine::decodePicture(bytes, kMaxSide);
    if (!image) {
        if (image.error().empty()) __builtin_trap();
        for (char c : image.error()) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7f) __builtin_trap();
        }
        return 0;
    }
    if (image->width <= 0 || image->height <= 0 || image->width > kMaxSide || image->height > kMaxSide) __builtin_trap();
    if (image->rgba.size() != static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4)
        __builtin_trap();
    return 0;
}
