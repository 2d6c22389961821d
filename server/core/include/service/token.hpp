#pragma once
// Session tokens: 256 random bits from the operating system, handed to the
// client once as 64 hex digits and kept by the service only as their SHA-256.

#include <string>
#include <string_view>

namespace service {

// Random bytes from the OS (getrandom), as lowercase hex: 2 * bytes digits.
std::string randomHex(std::size_t bytes);
std::string newToken();
// SHA-256 of the bytes, as 64 lowercase hex digits.
std::string sha256Hex(std::string_view bytes);
// SHA-256 of the bytes in base64 (the form a Content-Security-Policy hash takes).
std::string sha256Base64(std::string_view bytes);
// SHA-1, as 40 lowercase hex digits (Redis names its scripts by it).
std::string sha1Hex(std::string_view bytes);

}  // namespace service
