// Byte checks for the settings file's text; private to the settings module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::settings_text {

// Error lines go to the log and into JSON traces, so bytes of a damaged file
// that they quote must not carry control characters or broken UTF-8: every
// byte outside printable ASCII becomes "\\xNN".
std::string printable(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The 1-based line of byte `offset` (clamped to the text's end).
std::size_t lineAt(std::string_view text, std::size_t offset);

// "line N: ", the start of an error about line N.
std::string linePrefix(std::size_t line);

}  // namespace engine::settings_text
