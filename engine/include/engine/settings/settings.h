// The stored settings: DATA_DIR/settings.json (see settings_json.h for its
// format), held in memory as one map. Reads name the default a missing key
// yields; writes reach the disk at the end of the frame that made them (or at
// an explicit save), and each write is traced as a "setting" line when a trace
// is attached. The game reaches it through its StoredSettings only.
//
// Not thread-safe; the frame loop owns it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/settings/settings_json.h"

namespace engine {

class FileStorage;
class Trace;

class Settings {
public:
    using Value = SettingsValue;
    using Map = SettingsMap;
    // Seconds since 1970; names the aside copies of damaged files.
    using Clock = std::int64_t (*)();

    // Files go through `storage` (the system's when not given). With a
    // `trace`, writes are traced and save() logs its failures there.
    explicit Settings(std::filesystem::path dataDir);
    Settings(std::filesystem::path dataDir, FileStorage& storage, Trace* trace = nullptr);
    // For tests that need several damaged files within one second.
    Settings(std::filesystem::path dataDir, Clock clock);
    Settings(std::filesystem::path dataDir, FileStorage& storage, Clock clock, Trace* trace = nullptr);

    // Reads the file if present, replacing whatever was held. A missing
    // file is no error (no settings). A damaged or unreadable file (bad JSON,
    // not an object, a value that is neither a 64-bit integer nor a string,
    // unreadable) is renamed aside to settings.json.damaged-<unix time>[-n]
    // (never deleted, never overwritten), the settings start empty, and the
    // error holds one line like
    // "settings: /path/settings.json: line 3: <what is wrong>; moved aside to <path>"
    // for the caller to log. After a damaged file the settings are dirty, so
    // the next flush puts a good file in its place. If the file cannot be
    // moved aside it stays where it is and flush() refuses to write over it
    // until it can be moved.
    // Leftover temp files of flushes that were cut short are removed, unless
    // another process is saving into the same folder at that moment (then its
    // temp file is no leftover, and the cleanup waits for the next load).
    Status load();

    // A missing key, or a key that holds the other type, yields the default.
    // Whole numbers are held in 64 bits (Unix seconds past 2038 among them);
    // getInt reads one past 32 bits as the nearest 32-bit number.
    std::int32_t getInt(std::string_view key, std::int32_t defaultValue) const;
    std::int64_t getInt64(std::string_view key, std::int64_t defaultValue) const;
    std::string getString(std::string_view key, std::string_view defaultValue) const;
    bool hasKey(std::string_view key) const;

    // A write replaces the value, whatever its type was. Keys and strings must
    // be UTF-8. A write that changes nothing leaves the settings clean.
    void setInt(std::string_view key, std::int32_t value);
    void setInt64(std::string_view key, std::int64_t value);
    void setString(std::string_view key, std::string value);
    // Secrets (a player's token): stored like any string, but the trace shows
    // "(hidden)" for their value and the state dump hides it too.
    void markSecret(std::string_view key);
    void setSecret(std::string_view key, std::string value);
    bool isSecret(std::string_view key) const;

    // True when there are writes since the last successful flush.
    bool dirty() const;

    // Writes the file atomically if dirty: temp file in the same folder, write,
    // flush, fsync, rename over settings.json, fsync the folder. Creates the
    // folder if needed. A kill at any moment leaves either the old or the new
    // file, never a mix. On failure the settings stay dirty, so the next flush
    // tries again.
    Status flush();

    // The frame loop's write, at the end of every frame and at shutdown: a
    // flush whose failure is logged to the trace once until a flush succeeds
    // (a disk that refuses writes would fail every frame).
    void save();

    const std::filesystem::path& filePath() const;
    const Map& values() const;

private:
    Status moveDamagedAside(std::filesystem::path& aside);
    void traceWrite(std::string_view key, std::string_view value) const;

    std::filesystem::path dataDir_;
    std::filesystem::path filePath_;
    FileStorage& storage_;
    Clock clock_;
    Trace* trace_;
    Map values_;
    bool dirty_ = false;
    // A damaged file could not be moved aside and still sits at filePath_.
    bool damagedInPlace_ = false;
    bool flushFailing_ = false;
    std::vector<std::string> secrets_;
    std::string text_;  // the file text of the last flush, its storage kept
};

}  // namespace engine
