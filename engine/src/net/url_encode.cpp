/*
 * Percent-encodes text byte by byte: a space becomes %20, and a UTF-8 character gives one %XX for
 * each of its bytes.
 */
#include <string>
#include <string_view>

#include "engine/net/http_client.h"

namespace engine {

std::string urlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so that for bytes above 127 the shift below gives an index within 0 to 15.
        const auto u = static_cast<unsigned char>(ch);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

}  // namespace engine
