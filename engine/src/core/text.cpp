/*
 * Puts single quotes around a text and copies its characters unchanged.
 */
#include "engine/core/text.h"

namespace engine {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

}  // namespace engine
