// Shader programs and GL error text for the ES 3.0 renderer.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <string>

namespace engine::gles3 {

// Compiles and links a program from GLSL ES 3.00 sources; 0 with `error` set
// to the driver's log on failure.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, std::string& error);

// Loads a PNG (or any stb_image format) into an RGBA8 texture with mipmaps;
// 0 with `error` set on failure. `averageLuma` receives the mean brightness
// (0..1) of the picture's visible pixels.
GLuint loadTexture(const std::string& file, std::string& error, float* averageLuma = nullptr);
// The same from pixels already decoded (RGBA8, rows from the top).
GLuint loadTexture(const std::uint8_t* rgba, int width, int height, float* averageLuma = nullptr);

}  // namespace engine::gles3
