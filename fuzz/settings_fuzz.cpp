// Feeds arbitrary bytes to the stored settings parser. Whatever it accepts
// must write back to a file that reads as the same values, and whatever it
// rejects must come with an error text that is safe to log.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/settings/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = engine::parseSettings(text);

    if (!parsed) {
        const std::string& error = parsed.error();
        if (error.empty()) __builtin_trap();
        for (char c : error) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7f) __builtin_trap();
        }
        return 0;
    }

    const engine::SettingsMap& values = *parsed;
    const std::string written = engine::serializeSettings(values);
    const auto reread = engine::parseSettings(written);
    if (!reread || *reread != values) __builtin_trap();
    if (engine::serializeSettings(*reread) != written) __builtin_trap();
    return 0;
}
