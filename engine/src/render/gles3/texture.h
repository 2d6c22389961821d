// Pictures as textures for the ES 3.0 renderer.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace engine::gles3 {

// A picture made ready for upload: its RGBA8 mip levels from the full size
// down to 1x1 (rows from the top), and the mean brightness (0..1) of its
// visible pixels. Made on any thread; only the upload needs the context.
struct DecodedPicture {
    int width = 0, height = 0;  // level 0, texels
    float luma = 1;
    std::vector<std::vector<std::uint8_t>> levels;
};

// Decodes a PNG; one line saying why not otherwise.
Result<DecodedPicture> decodePicture(const std::string& file);
// The same from pixels already decoded (RGBA8, rows from the top).
DecodedPicture decodePicture(const std::uint8_t* rgba, int width, int height);
// Decodes the files side by side on a few threads of their own (in the
// calling thread where there are none); the results in the files' order.
std::vector<Result<DecodedPicture>> decodePictures(std::span<const std::string> files);
// An RGBA8 texture with the picture's mip levels; the context's thread.
GLuint uploadTexture(const DecodedPicture& picture);

}  // namespace engine::gles3
