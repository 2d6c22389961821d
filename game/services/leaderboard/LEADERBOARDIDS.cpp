/*
 * Turns a settings asset into a LEADERBOARDIDS object and lets scene fields refer to it by name.
 * The field codec's read passes the name to find, which returns the cached object or builds one
 * from defaults and the asset's fields; write gives the name back. Components that name the same
 * asset share one object, which the cache owns.
 */
#include "services/leaderboard/LEADERBOARDIDS.h"

#include <map>
#include <memory>

#include "engine/core/field_codec.h"
#include "shared/SettingsAssets.h"

namespace Quernfold::social {

engine::Result<const LEADERBOARDIDS*> LEADERBOARDIDS::find(const std::filesystem::path& assetDir,
                                                           std::string_view name) {
    // Nothing here erases an entry, so a returned pointer stays good until the process ends. Only
    // a fully read asset gets in; one that failed is tried again on the next call.
    static std::map<std::filesystem::path, std::unique_ptr<LEADERBOARDIDS>> loaded;
    const std::filesystem::path key = assetDir / std::string(name);
    if (auto it = loaded.find(key); it != loaded.end()) return static_cast<const LEADERBOARDIDS*>(it->second.get());
    const auto found = findSettingsAsset(assetDir, name);
    if (!found) return engine::Error{found.error()};
    const nlohmann::json* j = *found;
    // A missing application asset leaves the ids empty; it is no error here.
    std::string bundle;
    if (const auto app = findSettingsAsset(assetDir, "Application")) {
        if ((*app)->contains("bundleIdentifier") && (**app)["bundleIdentifier"].is_string())
            bundle = (**app)["bundleIdentifier"].get<std::string>();
    }
    auto ids = std::make_unique<LEADERBOARDIDS>();
    ids->name = std::string(name);
    // The defaults go in before the fields are read, so that an id in the asset wins: with bundle
    // "a.b" and only LEADERBOARDID_IOS given as "x", iOS ends with "x" and Android keeps "a.b".
    ids->LEADERBOARDID_IOS = bundle;
    ids->LEADERBOARDID_ANDROID = bundle;
    for (auto& [field, value] : j->items()) {
        // Stays false for an unknown name as well as for a wrong type, so a misspelt field is
        // reported instead of skipped.
        bool ok = false;
        if (field == "FIRST_TIME" || field == "ENABLE_IOS" || field == "ENABLE_ANDROID") {
            ok = value.is_boolean();
            if (ok)
                (field == "FIRST_TIME"   ? ids->FIRST_TIME
                 : field == "ENABLE_IOS" ? ids->ENABLE_IOS
                                         : ids->ENABLE_ANDROID) = value.get<bool>();
        } else if (field == "LEADERBOARDID_IOS" || field == "LEADERBOARDID_ANDROID") {
            ok = value.is_string();
            if (ok)
                (field == "LEADERBOARDID_IOS" ? ids->LEADERBOARDID_IOS : ids->LEADERBOARDID_ANDROID) =
                    value.get<std::string>();
        }
        if (!ok) return engine::Error{"settings asset " + std::string(name) + ": bad or unknown field '" + field + "'"};
    }
    return static_cast<const LEADERBOARDIDS*>(loaded.emplace(key, std::move(ids)).first->second.get());
}

}  // namespace Quernfold::social

engine::Status engine::FieldCodec<const Quernfold::social::LEADERBOARDIDS*>::read(
    const Quernfold::social::LEADERBOARDIDS*& v, const Json& j, const FieldContext& ctx) {
    if (j.is_null()) {
        v = nullptr;
        return {};
    }
    // A name can only be looked up under an asset root. On an error v keeps its old value.
    if (!j.is_string() || !ctx.assets) return Error{"expected the name of a settings asset"};
    const auto found = Quernfold::social::LEADERBOARDIDS::find(ctx.assets->root(), j.get<std::string>());
    if (!found) return Error{found.error()};
    v = *found;
    return {};
}

engine::Json engine::FieldCodec<const Quernfold::social::LEADERBOARDIDS*>::write(
    const Quernfold::social::LEADERBOARDIDS* const& v) {
    return v ? Json(v->name) : Json(nullptr);
}
