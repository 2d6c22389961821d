// Sound clips as assets: ASSETS/clips/NAME.wav or NAME.ogg, loaded on first
// use and kept with the other assets; and the scene-file field of a clip (its
// name, or null). Include this where a component registers a clip field.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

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

private:
    Assets& assets_;
    std::map<std::string, std::unique_ptr<AudioClip>, std::less<>> clips_;
};

template <>
struct FieldCodec<const AudioClip*> {
    static Status read(const AudioClip*& v, const Json& j, const FieldContext& ctx);
    static Json write(const AudioClip* const& v);
};

}  // namespace engine
