// Settings assets: small JSON objects kept among the game's assets under
// settings/NAME.json (ad unit ids, leaderboard ids, the application's bundle
// identifier). Read once per process and asset folder; main thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/core/result.h"

// The object in ASSETS/settings/NAME.json (never null, kept for the
// process), or one error line naming the file and what is wrong.
engine::Result<const nlohmann::json*> findSettingsAsset(const std::filesystem::path& assetDir, std::string_view name);

// A string field of a settings asset of the running engine, or `fallback`
// (with an error line in the log) when the asset or the field is missing.
std::string settingsAssetString(std::string_view asset, std::string_view field, std::string_view fallback);
