#pragma once
// A loaded sound asset: decoded 16-bit samples, ready for the mixer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine {

struct AudioClip {
    std::string name;    // the asset's name; sound lookups compare it exactly
    int sampleRate = 0;  // frames per second, e.g. 22050
    int channels = 0;    // 1 (mono) or 2 (stereo); nothing else is loaded
    // Interleaved, channels values per frame. A streamed clip holds the part
    // decoded so far (the mixer decodes ahead of where its voices play).
    mutable std::vector<std::int16_t> samples;

    std::size_t frames() const;  // of the whole clip, also when streamed
    double duration() const;     // seconds

    // A streamed clip (music, read compressed) is decoded as it plays: makes
    // sure its first `upTo` frames are decoded, and returns how many are
    // (all of them for a clip decoded whole). Main thread only.
    std::size_t decodeUpTo(std::size_t upTo) const;
    bool streamed() const { return stream_ != nullptr; }

    // Its file comes after the game has started (the browser fetches the
    // sounds once the first frame is drawn): until then the clip has no
    // frames and plays as silence; it is filled in where it is when the file
    // comes (ClipAssets::filesCame).
    bool waiting = false;

    struct Stream;  // the compressed bytes and the decoder's state
    std::shared_ptr<Stream> stream_;
};

// Loads a 16-bit PCM WAV (RIFF) or an Ogg Vorbis file; the format is told by
// the file's first bytes, not its extension. On failure the error is one
// line naming the file and what is wrong with it.
// Reads the whole of an open file into `bytes` in one read; false on a read error.
bool readWholeFile(std::ifstream& in, std::vector<std::uint8_t>& bytes);

Result<AudioClip> loadAudioClip(const std::filesystem::path& path, std::string name);

// The same decoders over bytes already in memory. `where` names the source in
// error lines (usually the file name).
Result<AudioClip> decodeWav(std::span<const std::uint8_t> bytes, std::string name, std::string_view where);
Result<AudioClip> decodeOggVorbis(std::span<const std::uint8_t> bytes, std::string name, std::string_view where);
// An Ogg Vorbis clip decoded as it plays (decodeUpTo), so that loading it
// costs no decoding and no memory for samples not yet played. Room for all
// of its samples is reserved at once: playing it on allocates nothing.
Result<AudioClip> streamOggVorbis(std::vector<std::uint8_t> bytes, std::string name, std::string_view where);

}  // namespace engine
