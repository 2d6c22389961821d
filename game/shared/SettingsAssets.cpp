/*
 * Loads settings objects from JSON files into a process-wide cache keyed by path, and reads string
 * fields out of them with a logged fallback.
 */
#include "shared/SettingsAssets.h"

#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/assets.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"
#include "shared/GameWorld.h"

engine::Result<const nlohmann::json*> findSettingsAsset(const std::filesystem::path& assetDir, std::string_view name) {
    static std::map<std::filesystem::path, nlohmann::json> cache;
    const std::filesystem::path file = assetDir / "settings" / (std::string(name) + ".json");
    // Only successful reads are cached, so a missing or malformed file is tried again on the next
    // call.
    if (auto it = cache.find(file); it != cache.end()) return &it->second;
    std::ifstream in(file, std::ios::binary);
    if (!in) return engine::Error{"settings asset " + file.string() + ": cannot read the file"};
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error yields a discarded value, which the object test
    // below also refuses.
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) return engine::Error{"settings asset " + file.string() + ": expected a JSON object"};
    // Map nodes do not move, so the returned pointer stays valid as more assets are added.
    return &cache.emplace(file, std::move(j)).first->second;
}

std::string settingsAssetString(std::string_view asset, std::string_view field, std::string_view fallback) {
    engine::World* e = GameWorld::Find();
    if (!e) return std::string(fallback);
    const auto j = findSettingsAsset(e->assets().root(), asset);
    const std::string key(field);
    if (j && (*j)->contains(key) && (**j)[key].is_string()) return (**j)[key].get<std::string>();
    e->trace().error(j ? "settings asset " + std::string(asset) + ": no string '" + key + "'" : j.error());
    return std::string(fallback);
}
