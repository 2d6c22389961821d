// The persisted store of named 32-bit integers and strings that outlives the
// process. A read names the default that a missing key yields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct StoredSettings {
    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue);
    static void SetInt(std::string_view key, std::int32_t value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = "");
    static void SetString(std::string_view key, std::string value);
    static bool HasKey(std::string_view key);
    // Writes pending changes to disk now (every frame's end does it as well).
    static void Save();
};
