/*
 * Picks the handler for a request and decodes the text of its URL. Dispatch tries the entries in
 * the order they were registered, runs the first match, then lets the exception and error handlers
 * fill in a failed answer. The free functions keep no state; parseQuery splits before it decodes,
 * so an encoded separator stays part of the value.
 */
#include "router.hpp"

namespace server {

void Router::dispatch(httplib::Request& req, httplib::Response& res) const {
    bool knownMethod = false;
    const Entry* chosen = nullptr;
    for (const auto& entry : entries_) {
        if (entry.method != req.method) continue;
        knownMethod = true;
        if (entry.everyPath || std::regex_match(req.path, req.matches, entry.pattern)) {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) {
        res.status = knownMethod ? 404 : 400;
    } else {
        try {
            chosen->handler(req, res);
        } catch (...) {
            // Drops whatever the handler had written before it threw, so no half-built body or
            // header goes out with the 500.
            res = httplib::Response();
            res.status = 500;
            if (exceptionHandler_) exceptionHandler_(req, res, std::current_exception());
        }
    }
    // Runs last so that it also covers the 404 and 400 set above and a 500 whose exception handler
    // wrote no body.
    if (res.status >= 400 && res.body.empty() && errorHandler_) errorHandler_(req, res);
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decodeUrl(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must be there: "%2" at the end is copied as it stands, while "%2F" becomes 2
        // * 16 + 15 = 47, a slash.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

void parseQuery(std::string_view query, httplib::Params& params) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        if (!part.empty()) {
            const auto eq = part.find('=');
            params.emplace(decodeUrl(part.substr(0, eq), true),
                           eq == std::string_view::npos ? std::string() : decodeUrl(part.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace server
