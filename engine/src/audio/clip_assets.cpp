#include "engine/audio/clip_assets.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace engine {

namespace {

// The whole file in one read (a character at a time is slow in the
// browser); false on a read error.
bool readWhole(std::ifstream& in, std::vector<std::uint8_t>& bytes) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) return false;
    bytes.resize(static_cast<std::size_t>(size));
    return size == 0 ||
           static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
}

Result<AudioClip> streamFile(const std::filesystem::path& file, std::string name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{"audio: " + file.string() + ": cannot open file"};
    std::vector<std::uint8_t> bytes;
    if (!readWhole(in, bytes)) return Error{"audio: " + file.string() + ": read error"};
    if (bytes.size() < 4 || bytes[0] != 'O' || bytes[1] != 'g' || bytes[2] != 'g' || bytes[3] != 'S')
        return loadAudioClip(file, std::move(name));  // not Ogg after all: read as its bytes say
    return streamOggVorbis(std::move(bytes), std::move(name), file.string());
}

}  // namespace

Result<const AudioClip*> ClipAssets::find(std::string_view name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    if (!validAssetName(name)) return Error{"bad clip name '" + std::string(name) + "'"};
    const std::filesystem::path folder = assets_.root() / "clips";
    for (const char* ext : {".wav", ".ogg"}) {
        const std::filesystem::path file = folder / (std::string(name) + ext);
        if (!std::filesystem::is_regular_file(file)) continue;
        // Music (Ogg Vorbis) is decoded as it plays; short sounds are read whole.
        Result<AudioClip> loaded = std::string_view(ext) == ".ogg" ? streamFile(file, std::string(name))
                                                                   : loadAudioClip(file, std::string(name));
        if (!loaded) return Error{loaded.error()};
        auto clip = std::make_unique<AudioClip>(std::move(*loaded));
        const AudioClip* raw = clip.get();
        clips_.emplace(std::string(name), std::move(clip));
        return raw;
    }
    return Error{"unknown clip '" + std::string(name) + "' (no " + std::string(name) + ".wav or .ogg in " +
                 folder.string() + ")"};
}

Status FieldCodec<const AudioClip*>::read(const AudioClip*& v, const Json& j, const FieldContext& ctx) {
    if (j.is_null()) {
        v = nullptr;
        return {};
    }
    if (!j.is_string()) return Error{"expected a clip name"};
    if (!ctx.assets) return Error{"unknown clip '" + j.get<std::string>() + "'"};
    auto found = ClipAssets::of(*ctx.assets).find(j.get<std::string>());
    if (!found) return Error{found.error()};
    v = *found;
    return {};
}

Json FieldCodec<const AudioClip*>::write(const AudioClip* const& v) { return v ? Json(v->name) : Json(nullptr); }

}  // namespace engine
