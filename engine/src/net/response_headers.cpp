/*
 * Builds a response's header list from single lines and looks values up in it. Names are stored in
 * lower case, yet lookup folds case on both sides, so callers may ask in any case. When a name
 * repeats, lookup gives the first one added.
 */
#include <algorithm>
#include <cctype>

#include "engine/net/http_client.h"

namespace engine {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// The view points into headers, so it must not outlive a change to the list; a missing header and
// an empty value look the same.
std::string_view HttpResponse::header(std::string_view name) const {
    for (const auto& [n, value] : headers)
        if (sameName(n, name)) return value;
    return {};
}

void addResponseHeaderLine(HttpResponse& response, std::string_view line) {
    if (line.starts_with("HTTP/")) {  // a new answer (the final one after a 1xx)
        response.headers.clear();
        return;
    }
    // Only the first colon splits: "Host: a:80" is stored as "host" and "a:80".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;  // the blank line at the end, or no field
    if (response.headers.size() >= HttpResponse::kMaxHeaders) return;
    std::string name(trimmed(line.substr(0, colon)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    response.headers.emplace_back(std::move(name), std::string(trimmed(line.substr(colon + 1))));
}

}  // namespace engine
