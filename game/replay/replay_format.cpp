/*
 * Turns a Replay into bytes and back, and bytes into base64 and back. encodeReplay appends the
 * fields in a fixed order and ends with a checksum over everything before it; decodeReplay takes
 * them in the same order through a Reader, so a change to the layout must be made in both. The
 * decoder holds each number to a limit as it is read and compares the checksum last. The encoder
 * checks nothing and relies on its caller for a well-formed run.
 */
#include "replay/replay_format.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>

namespace replay {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'Z', 'Z', 'R', 'P'};
// 21 bytes. It only sizes the encoder's buffer; the decoder steps through these fields itself.
constexpr std::size_t kFixedHeader = 4 + 1 + 8 + 8;  // magic, version, build, seed
constexpr std::size_t kChecksumBytes = 4;

// CRC-32 (the polynomial of zip and PNG), bit by bit: replays are small.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putFixed(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    // Low byte first, whatever the machine's own order: 0x0102 in two bytes is written as 02 01.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Unsigned LEB128: 7 bits a byte, low bits first.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps the low eight bits, with the top one set to say that more follow: 300
        // becomes AC 02.
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// A forward cursor over bytes it does not own, which must outlive it.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - at_; }
    std::size_t at() const { return at_; }

    // All or nothing: with too few bytes left, neither the position nor out changes. A count above
    // 8 would shift past the 64 bits.
    bool fixed(int count, std::uint64_t& out) {
        if (left() < static_cast<std::size_t>(count)) return false;
        out = 0;
        for (int i = 0; i < count; ++i) out |= std::uint64_t{bytes_[at_++]} << (8 * i);
        return true;
    }

    // Only the shortest form of a number is read, so that a replay has one
    // byte form and two copies of one run compare equal as bytes.
    enum class Got { Ok, Truncated, Malformed };
    Got varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (left() == 0) return Got::Truncated;
            const std::uint8_t b = bytes_[at_++];
            // The tenth byte has room for a single bit, so a larger value, or a sign that more
            // bytes follow, would overflow.
            if (shift == 63 && b > 1) return Got::Malformed;
            out |= std::uint64_t{b & 0x7Fu} << shift;
            // A final zero byte after others adds nothing: 80 00 is refused as a longer 0, while a
            // lone 00 is read as 0.
            if ((b & 0x80) == 0) return (b == 0 && shift > 0) ? Got::Malformed : Got::Ok;
        }
        return Got::Malformed;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

engine::Error damaged(const std::string& what) { return engine::Error{"damaged replay: " + what}; }

}  // namespace

std::vector<std::uint8_t> encodeReplay(const Replay& r) {
    std::vector<std::uint8_t> out;
    // One byte a tap is enough while gaps stay below 128 steps; longer gaps just make the buffer
    // grow.
    out.reserve(kFixedHeader + 16 + r.taps.size() + kChecksumBytes);
    for (const std::uint8_t b : kMagic) out.push_back(b);
    out.push_back(kFormatVersion);
    putFixed(out, r.build, 8);
    putFixed(out, r.seed, 8);
    putVarint(out, static_cast<std::uint64_t>(r.level));
    out.push_back(r.won ? 1 : 0);
    putVarint(out, static_cast<std::uint64_t>(r.paths));
    putVarint(out, static_cast<std::uint64_t>(r.steps));
    putVarint(out, r.taps.size());
    std::int64_t previous = 0;
    for (const std::int64_t tap : r.taps) {
        // Gaps are stored, not positions: taps at 100, 130 and 130 become 100, 30 and 0. A tap out
        // of order would wrap to a huge number, which the decoder refuses.
        putVarint(out, static_cast<std::uint64_t>(tap - previous));
        previous = tap;
    }
    // The checksum is computed before putFixed appends to out, so it does not cover itself.
    putFixed(out, crc32(out), 4);
    return out;
}

engine::Result<Replay> decodeReplay(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxReplayBytes)
        return engine::Error{"replay larger than " + std::to_string(kMaxReplayBytes) + " bytes"};
    if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
        return engine::Error{"not a replay"};
    if (bytes.size() < kMagic.size() + 1) return damaged("truncated");
    // Judged before the fields and the checksum, because another version need not share this
    // layout.
    if (bytes[4] != kFormatVersion)
        return engine::Error{"replay version " + std::to_string(bytes[4]) + " is not read by this build"};

    // The last four bytes are held back so that no field can be read out of the checksum.
    Reader in(bytes.subspan(0, bytes.size() >= kChecksumBytes ? bytes.size() - kChecksumBytes : 0));
    Replay r;
    std::uint64_t skip = 0;
    // The first five bytes, magic and version, were checked above and are read here only to move
    // past them.
    if (!in.fixed(5, skip) || !in.fixed(8, r.build) || !in.fixed(8, r.seed)) return damaged("truncated");

    // Returns nullopt when the number is good. Only the upper limit is tested here, so level 0
    // needs its own test below.
    auto number = [&](std::uint64_t limit, const char* what, std::uint64_t& out) -> std::optional<engine::Error> {
        switch (in.varint(out)) {
            case Reader::Got::Truncated:
                return damaged("truncated");
            case Reader::Got::Malformed:
                return damaged(std::string("malformed number for the ") + what);
            case Reader::Got::Ok:
                break;
        }
        if (out > limit) return damaged(std::string("the ") + what + " " + std::to_string(out) + " is out of range");
        return std::nullopt;
    };

    std::uint64_t level = 0, paths = 0, steps = 0, count = 0, flags = 0;
    if (auto e = number(kMaxLevel, "level", level)) return *e;
    if (level < 1) return damaged("the level 0 is out of range");
    if (!in.fixed(1, flags)) return damaged("truncated");
    // Refusing the other values keeps a single byte form for won and for lost.
    if (flags > 1) return damaged("unknown flags " + std::to_string(flags));
    if (auto e = number(level, "paths", paths)) return *e;
    // Level 3 allows 4 * 15000 = 60000 steps, or 20 minutes; from level 47 up, the overall limit
    // of 720000 steps is reached.
    const std::uint64_t stepLimit =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(kMaxSteps), (level + 1) * kMaxStepsPerPath);
    if (auto e = number(stepLimit, "steps", steps)) return *e;
    // Every tap takes at least one byte: a count beyond the bytes left is a
    // lie, refused before anything is allocated for it.
    if (auto e = number(in.left(), "tap count", count)) {
        // Too large a count means that tap bytes are absent, so it is reported as such. The search
        // depends on the wording used in number; change both together.
        if (e->message.find("out of range") != std::string::npos) return damaged("truncated");
        return *e;
    }
    r.level = static_cast<std::int32_t>(level);
    r.won = flags == 1;
    r.paths = static_cast<std::int32_t>(paths);
    r.steps = static_cast<std::int64_t>(steps);
    r.taps.reserve(static_cast<std::size_t>(count));
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t delta = 0;
        // With each gap held to steps, and the sum so far no greater than steps, the addition
        // cannot wrap.
        if (auto e = number(steps, "tap", delta)) return *e;
        at += delta;
        if (at > steps) return damaged("a tap after the run's end");
        r.taps.push_back(static_cast<std::int64_t>(at));
    }
    if (bytes.size() < in.at() + kChecksumBytes) return damaged("truncated");
    // The checksum is read right after the last tap, so without this test a replay with bytes
    // added at its end would still pass.
    if (bytes.size() > in.at() + kChecksumBytes)
        return damaged(std::to_string(bytes.size() - in.at() - kChecksumBytes) + " bytes after its end");
    Reader tail(bytes.subspan(in.at()));
    std::uint64_t stored = 0;
    (void)tail.fixed(4, stored);
    // Catches changes that still read as a plausible run, such as a flipped bit in the seed.
    if (stored != crc32(bytes.subspan(0, in.at()))) return damaged("checksum does not match");
    return r;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' as well, so the caller must deal with padding first.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string toBase64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end count as zero and their digits are written as '='. The single byte 5A
        // gives the digits 22 and 32, hence "Wg==".
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

engine::Result<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return engine::Error{"not base64: its length is not a multiple of 4"};
    // Padding is counted as data here, so the bound is slightly loose: a replay of exactly 262144
    // bytes takes 87382 groups, counted as 262146, and passes. decodeReplay applies the exact
    // limit.
    if (text.size() / 4 * 3 > kMaxReplayBytes + 3)
        return engine::Error{"replay larger than " + std::to_string(kMaxReplayBytes) + " bytes"};
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // Padding may stand only in the last two places of the last group.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // After one '=' only another may follow, so "Wg=A" is refused.
            if (pad > 0 || (v[k] = base64Value(c)) < 0) return engine::Error{"not base64"};
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // Each '=' stands for one byte fewer: one leaves two bytes, two leave one.
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::string hex64(std::uint64_t value) {
    // Sixteen digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string describeOutcome(bool won, std::int32_t level, std::int32_t paths, std::int64_t steps) {
    char seconds[32];
    // The factor is the physics step in seconds, the same as in kRunRules; here it affects only
    // the text.
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(steps) * 0.02);
    return std::string(won ? "won" : "lost") + " level " + std::to_string(level) + ": " + std::to_string(paths) +
           " paths, " + std::to_string(steps) + " steps (" + seconds + " s)";
}

}  // namespace replay
