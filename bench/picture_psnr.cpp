// The peak signal-to-noise ratio of one picture against another of the same
// size, over the red, green and blue of every pixel, in decibels: the same
// picture gives "inf", 40 dB is a difference no one sees.
//
//   picture_psnr REFERENCE.png PICTURE.png      (run by picture_bench.sh)
#include <stb_image.h>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: picture_psnr REFERENCE.png PICTURE.png\n");
        return 2;
    }
    int w[2] = {0, 0}, h[2] = {0, 0}, channels = 0;
    unsigned char* pixels[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        pixels[i] = stbi_load(argv[1 + i], &w[i], &h[i], &channels, 3);
        if (!pixels[i]) {
            std::fprintf(stderr, "picture_psnr: cannot read %s\n", argv[1 + i]);
            return 1;
        }
    }
    if (w[0] != w[1] || h[0] != h[1]) {
        std::fprintf(stderr, "picture_psnr: %dx%d against %dx%d\n", w[0], h[0], w[1], h[1]);
        return 1;
    }
    const long long values = 3LL * w[0] * h[0];
    double squares = 0;
    for (long long i = 0; i < values; ++i) {
        const double d = static_cast<double>(pixels[0][i]) - static_cast<double>(pixels[1][i]);
        squares += d * d;
    }
    stbi_image_free(pixels[0]);
    stbi_image_free(pixels[1]);
    if (squares == 0) {
        std::printf("inf\n");
        return 0;
    }
    std::printf("%.2f\n", 10.0 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(values))));
    return 0;
}
