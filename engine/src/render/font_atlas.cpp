/*
 * Builds the font atlas in one of two ways and answers metric queries from it. Loading reads the
 * font's bytes, then tries the baked file beside it; if that does not match, the glyphs are
 * rendered as distance fields, packed into rows and measured anew. Both ways fill the same texels,
 * glyph table and dense kerning table, and then derive the ink boxes from the texels, so that step
 * has to come last and before the texels are released. Lookups by character share one index
 * function, which keeps table accesses in range.
 */
#include "font_atlas.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace engine {

namespace {
// 126 - 32 + 1 = 95 characters, the length of the glyph and ink tables and the side of the square
// kerning table.
constexpr int kCount = FontAtlas::kLast - FontAtlas::kFirst + 1;
constexpr int kPadding = 6;                     // texels of distance around each glyph
constexpr unsigned char kOnEdge = 128;          // distance value on the outline
// 128 / 6 is about 21.3, so the field drops from 128 on the outline to 0 about six texels outside
// it, just where the padding ends.
constexpr float kPerPixel = 128.0f / kPadding;  // distance units per texel

// Maps a character to its table slot: 'A' (65) gives 33, and anything outside 32..126 gives 31,
// the slot of '?'. It works on single bytes, so a two-byte UTF-8 character becomes two question
// marks.
int indexOf(char c) {
    const int i = static_cast<unsigned char>(c);
    return i >= FontAtlas::kFirst && i <= FontAtlas::kLast ? i - FontAtlas::kFirst : '?' - FontAtlas::kFirst;
}

// In one read: the baked atlas is half a megabyte where its picture is
// left unpacked (the browser's copy), and a character at a time is slow there.
std::optional<std::vector<unsigned char>> readAll(const std::filesystem::path& file) {
    // Opening at the end lets tellg report the size; the seek back to 0 must come before the read.
    // An empty file yields an empty vector, not nullopt.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

// FNV-1a over the font's bytes: tells a baked atlas from a stale one.
std::uint64_t fingerprint(std::span<const unsigned char> bytes) {
    // The multiplication wraps modulo 2^64 by design of the hash, which unsigned arithmetic
    // guarantees.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// The baked file: "ZZFA", the version, the font's size and fingerprint, the
// bake's settings, the atlas size, the glyphs, the kerning pairs that are
// not zero, then the texels as a one-channel PNG. Little-endian, as every
// target of the game is.
constexpr char kMagic[4] = {'Z', 'Z', 'F', 'A'};
// Raise this whenever the layout below or the order of the parts changes, so that older baked
// files are refused and the font is baked again.
constexpr std::uint32_t kVersion = 1;
// Copied to and from the file as raw memory. The fields add up to 48 bytes with no gaps between
// them; reordering them could introduce padding and changes the format.
struct BakedHeader {
    char magic[4];
    std::uint32_t version;
    std::uint64_t fontBytes, fontPrint;
    float bakeSize;
    std::int32_t first, last, padding, width, height;
};
// The compiler pads this to 8 bytes in memory, so the file code handles its fields one by one, 6
// bytes per pair.
struct KernPair {
    std::uint8_t a, b;
    float advance;
};

// A cursor over a byte vector that it only refers to, so the vector must outlive it. A read that
// would pass the end copies nothing and leaves the position where it was.
class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    template <class T>
    bool read(T* out, std::size_t count = 1) {
        const std::size_t n = sizeof(T) * count;
        // at_ never exceeds the size, so this subtraction cannot wrap, whereas at_ + n might.
        if (bytes_.size() - at_ < n) return false;
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    std::span<const unsigned char> rest() const { return {bytes_.data() + at_, bytes_.size() - at_}; }

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
};

// Appends the raw bytes of trivially copyable items. They must not lie inside the output vector,
// because the resize may move its storage.
template <class T>
void append(std::vector<unsigned char>& out, const T* items, std::size_t count = 1) {
    const std::size_t at = out.size(), n = sizeof(T) * count;
    out.resize(at + n);
    std::memcpy(out.data() + at, items, n);
}

}  // namespace

// Leaves out the baked flag, so a fresh bake can equal an atlas read from disk, and the ink boxes,
// which follow from the compared data. Floats are compared exactly, and releasing the texels of
// one side makes the two differ.
bool operator==(const FontAtlas& a, const FontAtlas& b) {
    auto sameGlyph = [](const Glyph& x, const Glyph& y) {
        return x.u0 == y.u0 && x.v0 == y.v0 && x.u1 == y.u1 && x.v1 == y.v1 && x.left == y.left && x.top == y.top &&
               x.width == y.width && x.height == y.height && x.advance == y.advance;
    };
    return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_ && a.kerning_ == b.kerning_ &&
           std::equal(a.glyphs_.begin(), a.glyphs_.end(), b.glyphs_.begin(), sameGlyph);
}

std::filesystem::path FontAtlas::bakedPath(const std::filesystem::path& font) {
    std::filesystem::path p = font;
    return p.replace_extension(".atlas");
}

Status FontAtlas::load(const std::filesystem::path& file) {
    const auto ttf = readAll(file);
    if (!ttf) return Error{"font: cannot read " + file.string()};
    // The font itself is needed even when a baked file exists, because the match is decided by its
    // size and fingerprint. A rejected baked file changes no member, so baking can simply follow.
    if (const auto bakedFile = readAll(bakedPath(file)); bakedFile && readBaked(*bakedFile, *ttf)) {
        baked_ = false;
        // Ink boxes are not part of the baked file and are worked out again here.
        findInk();
        return {};
    }
    if (Status made = bake(*ttf, file.string()); !made) return made;
    baked_ = true;
    return {};
}

bool FontAtlas::readBaked(const std::vector<unsigned char>& bytes, std::span<const unsigned char> ttf) {
    Reader in(bytes);
    BakedHeader h{};
    // The cheap comparisons come first, so the whole font is hashed only when its size and the
    // bake settings already agree.
    if (!in.read(&h) || std::memcmp(h.magic, kMagic, 4) != 0 || h.version != kVersion || h.fontBytes != ttf.size() ||
        h.bakeSize != kBakeSize || h.first != kFirst || h.last != kLast || h.padding != kPadding ||
        h.fontPrint != fingerprint(ttf) || h.width <= 0 || h.height <= 0 || h.width > 4096 || h.height > 4096)
        return false;
    std::array<Glyph, kCount> glyphs{};
    std::uint32_t pairs = 0;
    // There are at most 95 * 95 = 9025 pairs; a larger count is refused before the loop starts.
    if (!in.read(glyphs.data(), glyphs.size()) || !in.read(&pairs) || pairs > kCount * kCount) return false;
    std::vector<float> kerning(static_cast<std::size_t>(kCount * kCount), 0.0f);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        KernPair k{};
        if (!in.read(&k.a) || !in.read(&k.b) || !in.read(&k.advance) || k.a >= kCount || k.b >= kCount) return false;
        // Pairs that the file omits keep the zero they were filled with. The index checks above
        // keep this write inside the table.
        kerning[static_cast<std::size_t>(k.a * kCount + k.b)] = k.advance;
    }
    const std::span<const unsigned char> png = in.rest();
    int w = 0, h2 = 0, channels = 0;
    unsigned char* texels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h2, &channels, 1);
    if (!texels) return false;
    // The picture's own size must agree with the header. Members are assigned only once this last
    // check has passed, so a false result leaves the atlas as it was.
    const bool fits = w == h.width && h2 == h.height;
    if (fits) {
        width_ = w, height_ = h2;
        pixels_.assign(texels, texels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h2));
        glyphs_ = glyphs;
        kerning_ = std::move(kerning);
    }
    stbi_image_free(texels);
    return fits;
}

Status FontAtlas::writeBaked(const std::filesystem::path& file, std::span<const unsigned char> ttf) const {
    // After releasePixels there is nothing left to encode, so writing has to happen before it.
    if (pixels_.empty()) return Error{"font: no atlas to write"};
    std::vector<unsigned char> out;
    BakedHeader h{};
    std::memcpy(h.magic, kMagic, 4);
    h.version = kVersion;
    h.fontBytes = ttf.size();
    h.fontPrint = fingerprint(ttf);
    h.bakeSize = kBakeSize;
    h.first = kFirst, h.last = kLast, h.padding = kPadding, h.width = width_, h.height = height_;
    append(out, &h);
    append(out, glyphs_.data(), glyphs_.size());
    std::vector<KernPair> pairs;
    for (int a = 0; a < kCount; ++a)
        for (int b = 0; b < kCount; ++b)
            if (const float k = kerning_[static_cast<std::size_t>(a * kCount + b)]; k != 0)
                pairs.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), k});
    const auto count = static_cast<std::uint32_t>(pairs.size());
    append(out, &count);
    for (const KernPair& k : pairs) {
        append(out, &k.a);
        append(out, &k.b);
        append(out, &k.advance);
    }
    // The encoder may deliver the PNG in several pieces, each added after the header and tables
    // already in the buffer. The lambda captures nothing so that it converts to a C function
    // pointer; the buffer arrives through the context argument.
    const auto into = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<unsigned char>*>(context);
        const auto* p = static_cast<const unsigned char*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    if (!stbi_write_png_to_func(into, &out, width_, height_, 1, pixels_.data(), width_))
        return Error{"font: cannot encode the atlas"};
    // The file is opened only after encoding has succeeded, so an encoding error leaves an
    // existing file untouched.
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) return Error{"font: cannot write " + file.string()};
    return {};
}

Status FontAtlas::bake(std::span<const unsigned char> ttf, const std::string& where) {
    stbtt_fontinfo info;
    if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)))
        return Error{"font: " + where + ": not a TrueType font"};
    // Turns font units into pixels so that the span from ascent to descent is 64 pixels high.
    const float scale = stbtt_ScaleForPixelHeight(&info, kBakeSize);

    // Shelf packing into a fixed-width atlas.
    width_ = 1024;
    struct Bitmap {
        unsigned char* data = nullptr;
        int w = 0, h = 0, xoff = 0, yoff = 0;
    };
    std::array<Bitmap, kCount> bitmaps{};
    for (int i = 0; i < kCount; ++i) {
        Bitmap& b = bitmaps[static_cast<std::size_t>(i)];
        // The returned box and offsets already include the padding on every side, so a shape 30
        // texels wide gives a bitmap 42 wide. A glyph with no outline, as a space normally is,
        // gives null data and keeps the zero size set above.
        b.data =
            stbtt_GetCodepointSDF(&info, scale, kFirst + i, kPadding, kOnEdge, kPerPixel, &b.w, &b.h, &b.xoff, &b.yoff);
    }
    int x = 1, y = 1, shelf = 0;
    std::array<std::pair<int, int>, kCount> at{};
    for (int i = 0; i < kCount; ++i) {
        const Bitmap& b = bitmaps[static_cast<std::size_t>(i)];
        // Starts a new shelf when the glyph and its one-texel gap do not fit: at x = 990 a width
        // of 40 needs 1031 > 1024. A shelf 60 high at y = 1 puts the next one at y = 62. The gaps
        // keep filtered sampling from mixing neighbouring glyphs.
        if (x + b.w + 1 > width_) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        at[static_cast<std::size_t>(i)] = {x, y};
        x += b.w + 1;
        shelf = std::max(shelf, b.h);
    }
    // Doubles up to the next power of two: y = 187 with a last shelf of 70 needs 258 rows, giving
    // 512.
    height_ = 1;
    while (height_ < y + shelf + 1) height_ *= 2;
    pixels_.assign(static_cast<std::size_t>(width_ * height_), 0);

    for (int i = 0; i < kCount; ++i) {
        const Bitmap& b = bitmaps[static_cast<std::size_t>(i)];
        const auto [gx, gy] = at[static_cast<std::size_t>(i)];
        for (int row = 0; row < b.h; ++row)
            std::copy_n(b.data + row * b.w, b.w, pixels_.begin() + (gy + row) * width_ + gx);
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info, kFirst + i, &advance, &lsb);
        Glyph& g = glyphs_[static_cast<std::size_t>(i)];
        g.advance = static_cast<float>(advance) * scale;
        g.left = static_cast<float>(b.xoff);
        g.top = static_cast<float>(b.yoff);
        g.width = static_cast<float>(b.w);
        g.height = static_cast<float>(b.h);
        // Both atlas sides are powers of two, so these divisions lose nothing and findInk can
        // recover the texel position: 100 / 1024 * 1024 is 100 again.
        g.u0 = static_cast<float>(gx) / static_cast<float>(width_);
        g.v0 = static_cast<float>(gy) / static_cast<float>(height_);
        g.u1 = static_cast<float>(gx + b.w) / static_cast<float>(width_);
        g.v1 = static_cast<float>(gy + b.h) / static_cast<float>(height_);
        if (b.data) stbtt_FreeSDF(b.data, nullptr);
    }
    kerning_.assign(static_cast<std::size_t>(kCount * kCount), 0.0f);
    for (int a = 0; a < kCount; ++a)
        for (int b = 0; b < kCount; ++b)
            kerning_[static_cast<std::size_t>(a * kCount + b)] =
                static_cast<float>(stbtt_GetCodepointKernAdvance(&info, kFirst + a, kFirst + b)) * scale;
    // Needs the final size, glyph table and texels, all of which are set by now.
    findInk();
    return {};
}

void FontAtlas::findInk() {
    // A texel within one texel of the outline: the outline runs between it
    // and its neighbour, never farther out.
    constexpr int kNear = kOnEdge - static_cast<int>(kPerPixel);
    for (std::size_t i = 0; i < glyphs_.size(); ++i) {
        const Glyph& g = glyphs_[i];
        const int gx = static_cast<int>(g.u0 * static_cast<float>(width_) + 0.5f);
        const int gy = static_cast<int>(g.v0 * static_cast<float>(height_) + 0.5f);
        const int w = static_cast<int>(g.width), h = static_cast<int>(g.height);
        // Glyph rectangles may come from a file; this test keeps the texel loop below within the
        // atlas.
        if (gx < 0 || gy < 0 || gx + w > width_ || gy + h > height_) {
            ink_[i] = {0, 0, g.width, g.height};  // not where the atlas is: the whole quad
            continue;
        }
        // The box starts inside out, so the first hit sets all four sides. The far sides are
        // exclusive: hits in columns 5 to 30 give x0 = 5 and x1 = 31. With no hit x1 stays 0, and
        // the box is stored as empty.
        int x0 = w, y0 = h, x1 = 0, y1 = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixels_[static_cast<std::size_t>((gy + y) * width_ + gx + x)] >= kNear) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y);
                    x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
                }
        ink_[i] = x1 > x0 ? InkBox{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                   static_cast<float>(y1)}
                          : InkBox{};
    }
}

const Glyph& FontAtlas::glyph(char c) const { return glyphs_[static_cast<std::size_t>(indexOf(c))]; }
const InkBox& FontAtlas::ink(char c) const { return ink_[static_cast<std::size_t>(indexOf(c))]; }

// The left character picks the row: 'A' then 'V' reads 33 * 95 + 54 = 3189. Before an atlas exists
// the table is empty and the answer is 0.
float FontAtlas::kerning(char a, char b) const {
    if (kerning_.empty()) return 0;
    return kerning_[static_cast<std::size_t>(indexOf(a) * kCount + indexOf(b))];
}

// Adds advances and the kerning between neighbours at bake size, then scales once. Advances of 30
// and 28 with kerning -2 make 56, or 28 at size 32. Empty text measures 0, and a line break counts
// as a '?' on the same line.
float FontAtlas::measure(std::string_view text, float size) const {
    float pen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        pen += glyph(text[i]).advance;
        if (i + 1 < text.size()) pen += kerning(text[i], text[i + 1]);
    }
    return pen * size / kBakeSize;
}

}  // namespace engine
