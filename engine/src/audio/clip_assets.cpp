/*
 * Turns clip names into clips from the assets' clips folder, loading each once and keeping it in
 * clips_. A name without a file that later.txt lists gets an empty placeholder, also noted in
 * waiting_. filesCame later fills that placeholder in place, so pointers already handed out gain
 * the sound. The field codec stores clips as names and reads them back through find.
 */
#include "engine/audio/clip_assets.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/file_storage.h"

namespace engine {

namespace {

// The first four bytes decide, not the file's extension. Real Ogg data is handed over whole to the
// stream, which takes over the bytes.
Result<AudioClip> streamFile(const std::filesystem::path& file, std::string name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{"audio: " + file.string() + ": cannot open file"};
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(in, bytes)) return Error{"audio: " + file.string() + ": read error"};
    if (bytes.size() < 4 || bytes[0] != 'O' || bytes[1] != 'g' || bytes[2] != 'g' || bytes[3] != 'S')
        return loadAudioClip(file, std::move(name));  // not Ogg after all: read as its bytes say
    return streamOggVorbis(std::move(bytes), std::move(name), file.string());
}

}  // namespace

// The list of clips that come later: a few names, never near this.
constexpr FileKind kLaterList{"clip list", std::size_t{64} << 10};

// found separates a missing file from one that exists but fails to load: with an error, true means
// a bad file. When both extensions exist, .wav wins.
Result<AudioClip> ClipAssets::load(std::string_view name, bool& found) const {
    const std::filesystem::path folder = assets_.root() / "clips";
    for (const char* ext : {".wav", ".ogg"}) {
        const std::filesystem::path file = folder / (std::string(name) + ext);
        if (!std::filesystem::is_regular_file(file)) continue;
        found = true;
        // Music (Ogg Vorbis) is decoded as it plays; short sounds are read whole.
        return std::string_view(ext) == ".ogg" ? streamFile(file, std::string(name))
                                               : loadAudioClip(file, std::string(name));
    }
    found = false;
    return Error{"unknown clip '" + std::string(name) + "' (no " + std::string(name) + ".wav or .ogg in " +
                 folder.string() + ")"};
}

bool ClipAssets::comesLater(std::string_view name) {
    if (!laterRead_) {
        // Set before reading, so a missing or unreadable list is not tried again on each unknown
        // name.
        laterRead_ = true;
        std::string text;
        if (assets_.storage().read(assets_.root() / "clips" / "later.txt", kLaterList, text).ok()) {
            std::size_t start = 0;
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                std::string_view line(text.data() + start, end - start);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                if (validAssetName(line)) later_.emplace_back(line);
                // Steps over the newline. After a last line without one, start lies past the end
                // and the loop stops.
                start = end + 1;
            }
        }
    }
    for (const std::string& n : later_)
        if (n == name) return true;
    return false;
}

Result<const AudioClip*> ClipAssets::find(std::string_view name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    // Checked before load, because the name becomes part of a file path.
    if (!validAssetName(name)) return Error{"bad clip name '" + std::string(name) + "'"};
    bool found = false;
    Result<AudioClip> loaded = load(name, found);
    std::unique_ptr<AudioClip> clip;
    if (loaded) {
        clip = std::make_unique<AudioClip>(std::move(*loaded));
    } else if (!found && comesLater(name)) {
        // Reached only when no file exists; a listed name whose file is broken is still an error.
        clip = std::make_unique<AudioClip>();
        clip->name = std::string(name);
        clip->waiting = true;
        waiting_.push_back(clip.get());
    } else {
        // Failures are not kept in clips_, so asking again looks at the files again.
        return Error{loaded.error()};
    }
    // Moving the owner into the map does not move the clip, so this pointer and the one in
    // waiting_ stay good.
    const AudioClip* raw = clip.get();
    clips_.emplace(std::string(name), std::move(clip));
    return raw;
}

std::vector<std::string> ClipAssets::filesCame() {
    std::vector<std::string> errors;
    // Returning true takes the clip off the waiting list whether it loaded or not, so a broken
    // file is reported once.
    std::erase_if(waiting_, [&](AudioClip* clip) {
        bool found = false;
        Result<AudioClip> loaded = load(clip->name, found);
        if (!found) return false;  // not yet
        if (loaded) {
            *clip = std::move(*loaded);  // waiting is false in what was loaded
        } else {
            // Cleared on failure too, or an AudioSource would go on waiting for this clip.
            clip->waiting = false;
            errors.push_back(loaded.error());
        }
        return true;
    });
    return errors;
}

Status FieldCodec<const AudioClip*>::read(const AudioClip*& v, const Json& j, const FieldContext& ctx) {
    if (j.is_null()) {
        v = nullptr;
        return {};
    }
    if (!j.is_string()) return Error{"expected a clip name"};
    // Without assets there is nowhere to look a name up, so any name is an error here, while null
    // is still accepted above.
    if (!ctx.assets) return Error{"unknown clip '" + j.get<std::string>() + "'"};
    auto found = ClipAssets::of(*ctx.assets).find(j.get<std::string>());
    if (!found) return Error{found.error()};
    v = *found;
    return {};
}

Json FieldCodec<const AudioClip*>::write(const AudioClip* const& v) { return v ? Json(v->name) : Json(nullptr); }

}  // namespace engine
