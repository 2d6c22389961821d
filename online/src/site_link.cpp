/*
 * Turns a link into a full address. Web addresses pass through unchanged; other links are joined
 * to the base's origin or to the folder of its page. A link of another kind, or a base that cannot
 * carry it, gives an error naming the link.
 */
#include "online/site_link.h"

#include <cctype>

#include "engine/core/text.h"

namespace online {

namespace {

// `prefix` must be in lower case, since only `text` is lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool isWebAddress(std::string_view text) {
    return startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://");
}

// A scheme before the first '/', '?' or '#' ("mailto:", "javascript:").
bool hasScheme(std::string_view link) {
    const std::size_t colon = link.find(':');
    // With none of these characters find_first_of gives npos, so any colon counts. In "page?x=a:b"
    // the colon comes after the '?' and is no scheme.
    return colon != std::string_view::npos && colon < link.find_first_of("/?#");
}

// Compares whole path segments: "a/../b" climbs, "a..b" does not, and dots after '?' or '#' are
// ignored.
bool climbs(std::string_view link) {
    std::string_view path = link.substr(0, link.find_first_of("?#"));
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (path.substr(at, end - at) == "..") return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

engine::Result<std::string> resolveSiteLink(std::string_view base, std::string_view link) {
    if (isWebAddress(link)) return std::string(link);
    if (link.empty() || hasScheme(link) || link.starts_with("//") || climbs(link))
        return engine::Error{"link " + engine::quoted(link) +
                             " is neither a web address nor a page of the game's site"};
    if (base.empty())
        return engine::Error{"link " + engine::quoted(link) +
                             ": no site to open it on (no --services URL, no webAddress in Application.json)"};
    if (!isWebAddress(base))
        return engine::Error{"link " + engine::quoted(link) + ": the site " + engine::quoted(base) +
                             " is no web address"};
    // Cut first, so that a '/' inside the query is not taken for part of the path.
    base = base.substr(0, base.find_first_of("?#"));
    const std::size_t hostStart = base.find("//") + 2;
    const std::size_t pathStart = std::min(base.find('/', hostStart), base.size());
    if (pathStart == hostStart)
        return engine::Error{"link " + engine::quoted(link) + ": the site " + engine::quoted(base) + " names no host"};
    const std::string_view origin = base.substr(0, pathStart);
    if (link.starts_with('/')) return std::string(origin) + std::string(link);
    std::string_view folder = base.substr(pathStart);
    folder = folder.substr(0, folder.rfind('/') == std::string_view::npos ? 0 : folder.rfind('/') + 1);
    return std::string(origin) + (folder.empty() ? "/" : std::string(folder)) + std::string(link);
}

}  // namespace online
