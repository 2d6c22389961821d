#include "texture.h"

#include <stb_image.h>

namespace engine::gles3 {

Result<GLuint> loadTexture(const std::string& file, float* averageLuma) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &w, &h, &channels, 4);
    if (!pixels) return Error{"picture: " + file + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable")};
    const GLuint texture = loadTexture(pixels, w, h, averageLuma);
    stbi_image_free(pixels);
    return texture;
}

GLuint loadTexture(const std::uint8_t* pixels, int w, int h, float* averageLuma) {
    if (averageLuma) {
        double sum = 0, weight = 0;
        for (int i = 0; i < w * h; ++i) {
            const std::uint8_t* p = pixels + i * 4;
            const double a = p[3] / 255.0;
            sum += a * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
            weight += a;
        }
        *averageLuma = weight > 0 ? static_cast<float>(sum / weight) : 1.0f;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace engine::gles3
