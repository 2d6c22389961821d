// Bakes a font's distance-field atlas into the file the renderer reads beside
// the font (FONT.atlas), so that the game need not bake it at every start.
//
//   font_bake assets/fonts/DejaVuSans-Bold.ttf      (writes ...Bold.atlas)
//
// The atlas is part of the repository; run this when the font or the bake's
// settings change (the renderer bakes at start while the file is stale, and
// a test says so).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "font_atlas.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_bake FONT.ttf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine::FontAtlas atlas;
    engine::Status done = atlas.bake(ttf, argv[1]);
    const auto out = engine::FontAtlas::bakedPath(argv[1]);
    if (done) done = atlas.writeBaked(out, ttf);
    if (!done) {
        std::fprintf(stderr, "font_bake: %s\n", done.error().c_str());
        return 1;
    }
    std::printf("%s: %dx%d\n", out.string().c_str(), atlas.width(), atlas.height());
    return 0;
}
