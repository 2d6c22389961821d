#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class FileStorage;

// The game's persistent key/value store: DATA_DIR/settings.json, one JSON object
// mapping each key to an integer (32-bit signed) or a string.
//
// The store never logs: every failure comes back as one error line for the
// caller (the engine's facade) to log and trace. Not thread-safe; the frame
// loop owns it.
class SettingsStore {
public:
    using Value = std::variant<std::int32_t, std::string>;
    using Map = std::map<std::string, Value, std::less<>>;
    // Seconds since 1970; names the aside copies of damaged files.
    using Clock = std::int64_t (*)();

    // Files go through `storage` (the system's when not given).
    explicit SettingsStore(std::filesystem::path dataDir);
    SettingsStore(std::filesystem::path dataDir, FileStorage& storage);
    // For tests that need several damaged files within one second.
    SettingsStore(std::filesystem::path dataDir, Clock clock);
    SettingsStore(std::filesystem::path dataDir, FileStorage& storage, Clock clock);

    // Reads the file if present, replacing whatever the store held. A missing
    // file is no error (empty store). A damaged or unreadable file (bad JSON,
    // not an object, a value that is neither a 32-bit integer nor a string,
    // unreadable) is renamed aside to settings.json.damaged-<unix time>[-n]
    // (never deleted, never overwritten), the store starts empty, and the
    // returned string holds one error line like
    // "settings: /path/settings.json: line 3: <what is wrong>; moved aside to <path>".
    // After a damaged file the store is dirty, so the next flush puts a good
    // file in its place. If the file cannot be moved aside it stays where it
    // is and flush() refuses to write over it until it can be moved.
    // Leftover temp files of flushes that were cut short are removed, unless
    // another process is saving into the same folder at that moment (then its
    // temp file is no leftover, and the cleanup waits for the next load).
    // Returns std::nullopt on success.
    std::optional<std::string> load();

    // A missing key, or a key that holds the other type, yields the default.
    std::int32_t getInt(std::string_view key, std::int32_t defaultValue) const;
    std::string getString(std::string_view key, std::string_view defaultValue) const;
    bool hasKey(std::string_view key) const;

    // A write replaces the value, whatever its type was. Keys and strings must
    // be UTF-8. A write that changes nothing leaves the store clean.
    void setInt(std::string_view key, std::int32_t value);
    void setString(std::string_view key, std::string value);

    // True when there are writes since the last successful flush.
    bool dirty() const;

    // Writes the file atomically if dirty: temp file in the same folder, write,
    // flush, fsync, rename over settings.json, fsync the folder. Creates the
    // folder if needed. A kill at any moment leaves either the old or the new
    // file, never a mix. Returns an error line on failure (the store stays
    // dirty, so the next flush tries again) or std::nullopt.
    std::optional<std::string> flush();

    const std::filesystem::path& filePath() const;
    const Map& values() const;

    // Parses file text; on failure returns the error text, starting with
    // "line N: " when the line is known.
    static std::variant<Map, std::string> parse(std::string_view text);
    // The file text for the values: keys sorted by their bytes, 2-space
    // indent, ending in a newline. Keys and strings must be valid UTF-8.
    static std::string serialize(const Map& values);
    // The same into `out`, whose storage is reused: a flush of a settings
    // file no larger than the last one allocates nothing for its text.
    static void serialize(const Map& values, std::string& out);

private:
    std::optional<std::string> moveDamagedAside(std::filesystem::path& aside);

    std::filesystem::path dataDir_;
    std::filesystem::path filePath_;
    FileStorage& storage_;
    Clock clock_;
    Map values_;
    bool dirty_ = false;
    // A damaged file could not be moved aside and still sits at filePath_.
    bool damagedInPlace_ = false;
    std::string text_;  // the file text of the last flush
};

}  // namespace engine
