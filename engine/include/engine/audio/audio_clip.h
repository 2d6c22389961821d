#pragma once
// A loaded sound asset: decoded 16-bit samples, ready for the mixer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine {

struct AudioClip {
    std::string name;                   // the asset's name; sound lookups compare it exactly
    int sampleRate = 0;                 // frames per second, e.g. 22050
    int channels = 0;                   // 1 (mono) or 2 (stereo); nothing else is loaded
    std::vector<std::int16_t> samples;  // interleaved, channels values per frame

    std::size_t frames() const;
    double duration() const;  // seconds
};

// Loads a 16-bit PCM WAV (RIFF) or an Ogg Vorbis file; the format is told by
// the file's first bytes, not its extension. On failure the error is one
// line naming the file and what is wrong with it.
Result<AudioClip> loadAudioClip(const std::filesystem::path& path, std::string name);

// The same decoders over bytes already in memory. `where` names the source in
// error lines (usually the file name).
Result<AudioClip> decodeWav(std::span<const std::uint8_t> bytes, std::string name, std::string_view where);
Result<AudioClip> decodeOggVorbis(std::span<const std::uint8_t> bytes, std::string name, std::string_view where);

}  // namespace engine
