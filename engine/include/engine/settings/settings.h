// The engine's face of the stored settings: reads with a default, writes that
// reach the disk at the end of the frame that made them (or at an explicit
// write), and a "setting" trace line for every write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/settings_store.h"

namespace engine {

class FileStorage;
class Trace;

class Settings {
public:
    // The file is DATA_DIR/settings.json, reached through `storage`.
    Settings(std::filesystem::path dataDir, FileStorage& storage, Trace& trace);

    // Reads the file; a damaged file is logged, kept aside, and defaults are used.
    void load();

    std::int32_t getInt(std::string_view key, std::int32_t defaultValue) const;
    std::string getString(std::string_view key, std::string_view defaultValue) const;
    bool hasKey(std::string_view key) const;
    void setInt(std::string_view key, std::int32_t value);
    void setString(std::string_view key, std::string value);
    // Secrets (a player's token): stored like any string, but the trace shows
    // "(hidden)" for their value and the state dump hides it too.
    void markSecret(std::string_view key);
    void setSecret(std::string_view key, std::string value);
    bool isSecret(std::string_view key) const;

    // Writes pending changes to disk now (the end of each frame does it too).
    void save();
    // Called by the frame loop at the end of every frame.
    void endFrame();

    const SettingsStore& store() const { return store_; }

private:
    SettingsStore store_;
    Trace& trace_;
    bool flushFailing_ = false;
    std::vector<std::string> secrets_;
};

}  // namespace engine
