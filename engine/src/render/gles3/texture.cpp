#include "texture.h"

#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace engine::gles3 {

namespace {

// The next mip level: each texel the mean of the (up to) 2x2 texels above it,
// as the driver's own mipmaps average them. Made here rather than by
// glGenerateMipmap, which makes a software driver compile shaders of its own
// at the first draw.
void halve(const std::uint8_t* from, int w, int h, std::vector<std::uint8_t>& to, int& tw, int& th) {
    tw = std::max(1, w / 2), th = std::max(1, h / 2);
    const auto W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
    const auto TW = static_cast<std::size_t>(tw), TH = static_cast<std::size_t>(th);
    to.resize(TW * TH * 4);
    auto texel = [&](std::size_t x, std::size_t y) { return from + (y * W + x) * 4; };
    for (std::size_t y = 0; y < TH; ++y) {
        const std::size_t y0 = std::min(2 * y, H - 1), y1 = std::min(2 * y + 1, H - 1);
        for (std::size_t x = 0; x < TW; ++x) {
            const std::size_t x0 = std::min(2 * x, W - 1), x1 = std::min(2 * x + 1, W - 1);
            const std::uint8_t *a = texel(x0, y0), *b = texel(x1, y0), *c = texel(x0, y1), *d = texel(x1, y1);
            std::uint8_t* out = to.data() + (y * TW + x) * 4;
            for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
        }
    }
}

int levelWidth(const DecodedPicture& p, std::size_t level) { return std::max(1, p.width >> level); }
int levelHeight(const DecodedPicture& p, std::size_t level) { return std::max(1, p.height >> level); }

}  // namespace

Result<DecodedPicture> decodePicture(const std::string& file) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &w, &h, &channels, 4);
    if (!pixels)
        return Error{"picture: " + file + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable")};
    DecodedPicture decoded = decodePicture(pixels, w, h);
    stbi_image_free(pixels);
    return decoded;
}

DecodedPicture decodePicture(const std::uint8_t* pixels, int w, int h) {
    DecodedPicture p;
    p.width = w, p.height = h;
    double sum = 0, weight = 0;
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* px = pixels + i * 4;
        const double a = px[3] / 255.0;
        sum += a * (0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]) / 255.0;
        weight += a;
    }
    p.luma = weight > 0 ? static_cast<float>(sum / weight) : 1.0f;
    p.levels.emplace_back(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int lw = w, lh = h; lw > 1 || lh > 1;) {
        std::vector<std::uint8_t> next;
        int nw = 0, nh = 0;
        halve(p.levels.back().data(), lw, lh, next, nw, nh);
        p.levels.push_back(std::move(next));
        lw = nw, lh = nh;
    }
    return p;
}

std::vector<Result<DecodedPicture>> decodePictures(std::span<const std::string> files) {
    std::vector<Result<DecodedPicture>> out(files.size(), Error{"picture: not decoded"});
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    for (std::size_t i = 0; i < files.size(); ++i) out[i] = decodePicture(files[i]);
#else
    // A handful of small files: a few threads take them in turn.
    constexpr std::size_t kPicturesPerThread = 4, kMostThreads = 4;
    const std::size_t threads = std::min(kMostThreads, (files.size() + kPicturesPerThread - 1) / kPicturesPerThread);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) out[i] = decodePicture(files[i]);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
#endif
    return out;
}

GLuint uploadTexture(const DecodedPicture& p) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t i = 0; i < p.levels.size(); ++i)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, levelWidth(p, i), levelHeight(p, i), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, p.levels[i].data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace engine::gles3
