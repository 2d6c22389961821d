// Feeds arbitrary bytes to the stored settings parser. Whatever it accepts
// must write back to a file that reads as the same values, and whatever it
// rejects must come with an error text that is safe to log.
#include "engine/settings/settings_store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = engine::SettingsStore::parse(text);

    if (const auto* error = std::get_if<std::string>(&parsed)) {
        if (error->empty()) __builtin_trap();
        for (char c : *error) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7f) __builtin_trap();
        }
        return 0;
    }

    const auto& values = std::get<engine::SettingsStore::Map>(parsed);
    const std::string written = engine::SettingsStore::serialize(values);
    const auto reread = engine::SettingsStore::parse(written);
    const auto* again = std::get_if<engine::SettingsStore::Map>(&reread);
    if (again == nullptr || *again != values) __builtin_trap();
    if (engine::SettingsStore::serialize(*again) != written) __builtin_trap();
    return 0;
}
