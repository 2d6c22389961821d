/*
 * Checks a request's headers, then its method and URL, for characters that could break up the
 * request text, and returns the first refusal found or nullopt.
 */
#include <algorithm>

#include "engine/net/http_client.h"

namespace engine {

std::optional<std::string> unsafeHeader(const HttpRequest& request) {
    auto breaks = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    };
    // A name that breaks is shown as "(unprintable)", which keeps the message on one line.
    for (const auto& [name, value] : request.headers)
        if (name.empty() || breaks(name) || breaks(value) || name.find(':') != std::string::npos)
            return "refused: the header '" + std::string(breaks(name) ? "(unprintable)" : name) +
                   "' holds a line break, a NUL or a colon in its name";
    if (breaks(request.method) || breaks(request.url)) return std::string("refused: a line break in the request line");
    return std::nullopt;
}

}  // namespace engine
