/*
 * Forwards each static call to the engine's Settings object, so game code can read and store
 * values without holding a world.
 */
#include "shared/StoredSettings.h"

#include <utility>

#include "engine/core/world.h"
#include "engine/settings/settings.h"
#include "shared/GameWorld.h"

namespace {
// Fetched anew on each call rather than kept, so no reference outlives the world it came from.
engine::Settings& settings() { return GameWorld::Get().get<engine::Settings>(); }
}  // namespace

std::int32_t StoredSettings::GetInt(std::string_view key, std::int32_t defaultValue) {
    return settings().getInt(key, defaultValue);
}

void StoredSettings::SetInt(std::string_view key, std::int32_t value) { settings().setInt(key, value); }

std::string StoredSettings::GetString(std::string_view key, std::string_view defaultValue) {
    return settings().getString(key, defaultValue);
}

void StoredSettings::SetString(std::string_view key, std::string value) { settings().setString(key, std::move(value)); }

bool StoredSettings::HasKey(std::string_view key) { return settings().hasKey(key); }

void StoredSettings::Save() { settings().save(); }
