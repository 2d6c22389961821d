// The settings file's format: one JSON object mapping each key to a 64-bit
// signed integer or a string, nothing else. (Files of older games held 32-bit
// integers only; they read as they are.)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/result.h"

namespace engine {

using SettingsValue = std::variant<std::int64_t, std::string>;
using SettingsMap = std::map<std::string, SettingsValue, std::less<>>;

// Reads file text in one pass, whatever its number of keys. A NUL byte, data
// after the object, or any value that is neither a 64-bit integer nor a
// string fails; the error starts with "line N: " when the line is known.
Result<SettingsMap> parseSettings(std::string_view text);

// The file text for the values: keys sorted by their bytes, 2-space indent,
// ending in a newline. Keys and strings must be valid UTF-8.
std::string serializeSettings(const SettingsMap& values);
// The same into `out`, whose storage is reused: writing a file no larger
// than the last one allocates nothing for its text.
void serializeSettings(const SettingsMap& values, std::string& out);

}  // namespace engine
