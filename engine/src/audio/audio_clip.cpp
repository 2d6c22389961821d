/*
 * Turns WAV and Ogg Vorbis bytes into clips of interleaved 16-bit samples. loadAudioClip reads a
 * file whole and picks the decoder by its first four bytes: WAV chunks are walked here, Vorbis
 * goes through stb_vorbis. streamOggVorbis instead keeps the compressed bytes and an open decoder
 * in a Stream held by the clip, and decodeUpTo appends samples from it as they are asked for. Once
 * the stream is used up, decoder and bytes are released and the clip reads like a fully decoded
 * one. Failures come back as one line, "audio: WHERE: WHAT".
 */
#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace engine {

// What a clip needs while part of it is still compressed. The decoder reads straight out of
// `bytes`, so that vector must not be resized or freed while `vorbis` is open. A null `vorbis`
// means decoding is over.
struct AudioClip::Stream {
    std::vector<std::uint8_t> bytes;
    stb_vorbis* vorbis = nullptr;
    std::size_t frames = 0;  // the stream's stated length; the true one once it has ended
    ~Stream() {
        if (vorbis) stb_vorbis_close(vorbis);
    }
};

// For a streamed clip this is the length to expect, not what `samples` holds yet, and it drops if
// the stream ends early. Without a stream, 200 samples in stereo are 100 frames.
std::size_t AudioClip::frames() const {
    if (stream_) return stream_->frames;
    return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
}

// Makes at least `upTo` frames available when the stream has that many, and returns how many are
// decoded now. It works in whole blocks, so the result can exceed the request: asking a long
// stereo stream for 3000 frames decodes 2048 twice and returns 4096.
std::size_t AudioClip::decodeUpTo(std::size_t upTo) const {
    const auto ch = static_cast<std::size_t>(channels);
    std::size_t decoded = ch > 0 ? samples.size() / ch : 0;
    if (!stream_ || !stream_->vorbis) return decoded;
    Stream& s = *stream_;
    // Keeps a request past the end from asking for more than the stream states, and keeps
    // `s.frames - decoded` below from wrapping.
    upTo = std::min(upTo, s.frames);
    std::int16_t block[4096];
    while (decoded < upTo) {
        // The decoder takes the room in shorts but returns frames per channel, so 4096 shorts hold
        // 2048 stereo frames or 4096 mono ones.
        const int got =
            stb_vorbis_get_samples_short_interleaved(s.vorbis, channels, block, static_cast<int>(std::size(block)));
        if (got <= 0) {
            // Ended before its stated length: the true length is what came.
            s.frames = decoded;
            break;
        }
        // Cuts the last block at the stated length: with 3000 stereo frames stated and 2048
        // decoded, at most 952 more are taken.
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(got), s.frames - decoded);
        samples.insert(samples.end(), block, block + take * ch);
        decoded += take;
    }
    // Also reached after an early end, since `frames` was then lowered to `decoded`. The decoder
    // is closed before its bytes go, and the null pointer stops both a later call and the
    // destructor from using it again. Swapping with an empty vector gives the memory back, which
    // clear() would not.
    if (decoded >= s.frames) {
        stb_vorbis_close(s.vorbis);
        s.vorbis = nullptr;
        std::vector<std::uint8_t>().swap(s.bytes);
    }
    return decoded;
}

// In seconds: 22050 frames at 44100 Hz give 0.5. A clip without a sample rate gives 0 rather than
// a division by zero.
double AudioClip::duration() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }

namespace {

Error failure(std::string_view where, std::string_view what) {
    std::string line = "audio: ";
    line += where;
    line += ": ";
    line += what;
    return Error{std::move(line)};
}

std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Little-endian, as RIFF stores its numbers. Each byte is widened before the shift, because a high
// byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The array of five is four letters and the terminator, which is not compared. The caller makes
// sure four bytes are there.
bool tagIs(const std::uint8_t* p, const char (&tag)[5]) {
    return p[0] == tag[0] && p[1] == tag[1] && p[2] == tag[2] && p[3] == tag[3];
}

// Only mono and stereo: the mixer renders to a stereo pair.
bool channelsSupported(int channels) { return channels == 1 || channels == 2; }

// The whole file in one read (a character at a time is slow in the
// browser); false on a read error.
bool readWhole(std::ifstream& in, std::vector<std::uint8_t>& bytes) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which must be caught before it becomes a huge size.
    if (size < 0 || !in.seekg(0)) return false;
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file counts as read; the decoder then refuses it with a clearer message.
    return size == 0 ||
           static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

// Walks the chunks until the first data chunk, which ends the search; the fmt chunk must come
// before it. Chunks of other kinds are skipped.
Result<AudioClip> decodeWav(std::span<const std::uint8_t> bytes, std::string name, std::string_view where) {
    if (bytes.size() < 12 || !tagIs(bytes.data(), "RIFF") || !tagIs(bytes.data() + 8, "WAVE"))
        return failure(where, "not a RIFF WAVE file");

    // The RIFF size field is often wrong in files from streaming writers, so
    // the walk goes by the bytes actually present.
    bool haveFormat = false;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::size_t at = 12;
    // A chunk header takes 8 bytes, so fewer left over at the end are ignored. The test also keeps
    // `present` from going below zero.
    while (at + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint32_t size = readU32(chunk + 4);
        const std::size_t body = at + 8;
        const std::size_t present = bytes.size() - body;
        std::string tag(reinterpret_cast<const char*>(chunk), 4);
        for (char& c : tag) {
            if (c < 0x20 || c > 0x7E) c = '?';  // the tag may end up in a log line
        }

        if (tag == "fmt ") {
            if (size > present) return failure(where, "fmt chunk runs past the end of the file");
            if (size < 16) return failure(where, "fmt chunk is too short");
            const std::uint8_t* f = bytes.data() + body;
            std::uint16_t format = readU16(f);
            channels = readU16(f + 2);
            sampleRate = readU32(f + 4);
            blockAlign = readU16(f + 12);
            const std::uint16_t bits = readU16(f + 14);
            if (format == kFormatExtensible) {
                // The sub-format GUID starts with the plain format code.
                if (size < 40) return failure(where, "extensible fmt chunk is too short");
                // The GUID sits 24 bytes in and is 16 long, hence the minimum of 40 above.
                format = readU16(f + 24);
            }
            if (format == kFormatFloat)
                return failure(where, "floating-point samples are not supported (16-bit PCM only)");
            if (format != kFormatPcm)
                return failure(where,
                               "sample format " + std::to_string(format) + " is not supported (16-bit PCM only)");
            if (bits != 16)
                return failure(where, std::to_string(bits) + "-bit samples are not supported (16-bit PCM only)");
            if (channels == 0) return failure(where, "zero channels");
            if (!channelsSupported(channels))
                return failure(where, std::to_string(channels) + " channels are not supported (mono or stereo only)");
            if (sampleRate == 0 || sampleRate > 384000)
                return failure(where, "sample rate " + std::to_string(sampleRate) + " is not usable");
            // Stereo must state 4 bytes a frame, mono 2. This also guarantees a nonzero divisor
            // for the data chunk's whole-frame check.
            if (blockAlign != channels * 2)
                return failure(where, "block alignment " + std::to_string(blockAlign) + " does not match " +
                                          std::to_string(channels) + " channels of 16 bits");
            haveFormat = true;
        } else if (tag == "data") {
            if (!haveFormat) return failure(where, "data chunk comes before the fmt chunk");
            if (size > present)
                return failure(where, "truncated data chunk (declares " + std::to_string(size) + " bytes, " +
                                          std::to_string(present) + " present)");
            if (size == 0) return failure(where, "data chunk holds no samples");
            if (size % blockAlign != 0)
                return failure(where, "data chunk size " + std::to_string(size) + " is not a whole number of frames");
            AudioClip clip;
            clip.name = std::move(name);
            clip.sampleRate = static_cast<int>(sampleRate);
            clip.channels = channels;
            // The size is a multiple of 2 or 4 by now, so halving it loses nothing: 400 bytes
            // become 200 samples.
            clip.samples.resize(size / 2);
            const std::uint8_t* s = bytes.data() + body;
            for (std::size_t i = 0; i < clip.samples.size(); ++i)
                clip.samples[i] = static_cast<std::int16_t>(readU16(s + 2 * i));
            return clip;
        } else if (size > present) {
            return failure(where, "chunk '" + tag + "' runs past the end of the file");
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1u);
    }
    // Tells a file that ended after its format from one that never had a format.
    return failure(where, haveFormat ? "no data chunk" : "no fmt chunk");
}

Result<AudioClip> decodeOggVorbis(std::span<const std::uint8_t> bytes, std::string name, std::string_view where) {
    // The decoder takes the length as an int, so a larger size would not survive the cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return failure(where, "file is too large");
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr);
    if (vorbis == nullptr)
        return failure(where, "not a readable Ogg Vorbis stream (decoder error " + std::to_string(error) + ")");
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    if (!channelsSupported(info.channels)) {
        stb_vorbis_close(vorbis);
        return failure(where, std::to_string(info.channels) + " channels are not supported (mono or stereo only)");
    }

    AudioClip clip;
    clip.name = std::move(name);
    clip.sampleRate = static_cast<int>(info.sample_rate);
    clip.channels = info.channels;
    // The stated length is a hint only: decoding goes until the stream ends.
    const unsigned int stated = stb_vorbis_stream_length_in_samples(vorbis);
    clip.samples.reserve(static_cast<std::size_t>(stated) * static_cast<std::size_t>(info.channels));
    std::int16_t block[4096];
    for (;;) {
        const int got =
            stb_vorbis_get_samples_short_interleaved(vorbis, info.channels, block, static_cast<int>(std::size(block)));
        if (got <= 0) break;
        // `got` counts frames, so it is multiplied by the channels to find the end of the samples
        // in the block.
        clip.samples.insert(clip.samples.end(), block,
                            block + static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    }
    stb_vorbis_close(vorbis);
    if (clip.samples.empty()) return failure(where, "Ogg Vorbis stream holds no samples");
    return clip;
}

// Takes the bytes over, since decoding goes on after this returns. Error returns need no explicit
// close: the Stream's destructor does it.
Result<AudioClip> streamOggVorbis(std::vector<std::uint8_t> bytes, std::string name, std::string_view where) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return failure(where, "file is too large");
    auto stream = std::make_shared<AudioClip::Stream>();
    // Moved in before the decoder is opened, so that it is given the address the bytes will keep.
    stream->bytes = std::move(bytes);
    int error = 0;
    stream->vorbis =
        stb_vorbis_open_memory(stream->bytes.data(), static_cast<int>(stream->bytes.size()), &error, nullptr);
    if (stream->vorbis == nullptr)
        return failure(where, "not a readable Ogg Vorbis stream (decoder error " + std::to_string(error) + ")");
    const stb_vorbis_info info = stb_vorbis_get_info(stream->vorbis);
    if (!channelsSupported(info.channels))
        return failure(where, std::to_string(info.channels) + " channels are not supported (mono or stereo only)");
    stream->frames = stb_vorbis_stream_length_in_samples(stream->vorbis);
    if (stream->frames == 0) {
        // No stated length to stream by: decoded whole.
        return decodeOggVorbis(stream->bytes, std::move(name), where);
    }
    AudioClip clip;
    clip.name = std::move(name);
    clip.sampleRate = static_cast<int>(info.sample_rate);
    clip.channels = info.channels;
    // Room for the whole stated length at once. decodeUpTo never goes past that length, so this
    // clip's samples grow without reallocating.
    clip.samples.reserve(stream->frames * static_cast<std::size_t>(info.channels));
    clip.stream_ = std::move(stream);
    // The first block now: a stream that yields nothing is no clip.
    if (clip.decodeUpTo(1) == 0) return failure(where, "Ogg Vorbis stream holds no samples");
    return clip;
}

Result<AudioClip> loadAudioClip(const std::filesystem::path& path, std::string name) {
    const std::string where = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure(where, "cannot open file");
    std::vector<std::uint8_t> bytes;
    if (!readWhole(in, bytes)) return failure(where, "read error");
    // Ogg pages start with "OggS". Anything else, including a file shorter than four bytes, goes
    // to the WAV reader and gets its error. Ogg files are decoded whole here, not streamed.
    if (bytes.size() >= 4 && bytes[0] == 'O' && bytes[1] == 'g' && bytes[2] == 'g' && bytes[3] == 'S')
        return decodeOggVorbis(bytes, std::move(name), where);
    return decodeWav(bytes, std::move(name), where);
}

}  // namespace engine
