// The settings asset that names the leaderboard the game reports to, kept as
// settings/NAME.json among the game's assets and referenced from the scene
// by NAME. A missing id defaults to the application's bundle identifier
// (settings/Application.json). Not a component.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/registry.h"

namespace Quernfold::social {

struct LEADERBOARDIDS {
    std::string name;  // the asset's name
    bool FIRST_TIME = true;
    bool ENABLE_IOS = false;
    bool ENABLE_ANDROID = false;
    std::string LEADERBOARDID_IOS;
    std::string LEADERBOARDID_ANDROID;

    // The id of the target the game runs as (the Android one).
    const std::string& LEADERBOARDID() const { return LEADERBOARDID_ANDROID; }

    // Loads settings/NAME.json under `assetDir` once per process (never null),
    // or one error line when the file or a field is wrong.
    static engine::Result<const LEADERBOARDIDS*> find(const std::filesystem::path& assetDir, std::string_view name);
};

}  // namespace Quernfold::social

template <>
struct engine::FieldCodec<const Quernfold::social::LEADERBOARDIDS*> {
    static Status read(const Quernfold::social::LEADERBOARDIDS*& v, const Json& j, const FieldContext& ctx);
    static Json write(const Quernfold::social::LEADERBOARDIDS* const& v);
};
