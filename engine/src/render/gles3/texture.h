// Pictures as textures for the ES 3.0 renderer.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <string>

#include "../picture_look.h"
#include "engine/core/result.h"

namespace engine::gles3 {

// Reads a PNG into an RGBA8 texture with mipmaps; one line saying why not
// otherwise. `look` receives lookOf the picture, `size` its width and height
// in texels.
Result<GLuint> loadTexture(const std::string& file, engine::PictureLook* look = nullptr, int (*size)[2] = nullptr);
// The same from pixels already decoded (RGBA8, rows from the top).
GLuint loadTexture(const std::uint8_t* rgba, int width, int height, engine::PictureLook* look = nullptr);

}  // namespace engine::gles3
