/*
 * Decides whether identifiers and display names are acceptable, without changing them. Identifiers
 * are checked byte by byte against a small ASCII set. Names are decoded as strict UTF-8, each code
 * point is screened for control, invisible and direction-changing characters, and the total is
 * limited at the end.
 */
#include <service/validation.hpp>

#include <cstdint>

namespace service {

bool isValidId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Characters that change the direction of the text around them or show
// nothing at all: with them a name can pass for another.
bool hiddenOrDirectional(std::uint32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

bool isValidName(std::string_view name) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead, length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu, length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu, length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07u, length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the name is refused before its missing bytes are read.
        if (i + length > name.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Indexed by sequence length, this refuses overlong forms: C0 AF decodes to 0x2F, below
        // the 0x80 that two bytes require. Surrogates and values past the Unicode range fail too.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029) return false;
        if (hiddenOrDirectional(code)) return false;
        i += length;
        ++characters;
    }
    // The limit counts code points, not bytes, so a valid name can take up to 96 bytes; a
    // combining mark counts as one. An empty name skips the loop and fails here.
    return characters >= 1 && characters <= 24;
}

}  // namespace service
