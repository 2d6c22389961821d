// Sound clips as assets: ASSETS/clips/NAME.wav or NAME.ogg, loaded on first
// use and kept with the other assets; and the scene-file field of a clip (its
// name, or null). Include this where a component registers a clip field.
//
// ASSETS/clips/later.txt, where there is one, names the clips (one a line)
// whose files come after the game has started: the browser build fetches
// them once its first frame is drawn. A clip named there and asked for before
// its file came is a silent clip (AudioClip::waiting) that filesCame() fills
// in; any other missing clip is an error as before.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/assets.h"
#include "engine/core/field_codec.h"

namespace engine {

class ClipAssets : public Assets::AssetKind {
public:
    explicit ClipAssets(Assets& assets) : assets_(assets) {}
    // The clips of `assets` (made on first use).
    static ClipAssets& of(Assets& assets) { return assets.kind<ClipAssets>(); }

    // A found clip is never null; a failure is one line naming the file and what is wrong.
    Result<const AudioClip*> find(std::string_view name);

    // Loads each waiting clip whose file is there now into the clip already
    // handed out. A file that came broken leaves its clip silent; the lines
    // returned name each such file and what is wrong with it.
    std::vector<std::string> filesCame();
    // How many clips still wait for their files.
    std::size_t waitingClips() const { return waiting_.size(); }

private:
    Result<AudioClip> load(std::string_view name, bool& found) const;
    bool comesLater(std::string_view name);

    Assets& assets_;
    std::map<std::string, std::unique_ptr<AudioClip>, std::less<>> clips_;
    bool laterRead_ = false;
    std::vector<std::string> later_;   // from clips/later.txt
    std::vector<AudioClip*> waiting_;  // handed out before their files came
};

template <>
struct FieldCodec<const AudioClip*> {
    static Status read(const AudioClip*& v, const Json& j, const FieldContext& ctx);
    static Json write(const AudioClip* const& v);
};

}  // namespace engine
