/*
 * Collects header fields and turns them, with a status, into the head of an answer. Values are
 * trimmed once, when added; writeHead then copies names and values as they stand, in list order.
 */
#include "http_answer.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include <cstdio>

namespace server {

namespace http = boost::beast::http;

namespace {

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

}  // namespace

void AnswerFields::insert(std::string_view name, std::string_view value) { list.emplace_back(name, trimmed(value)); }

void AnswerFields::set(std::string_view name, std::string_view value) {
    // The old fields go before the new one is copied in, so `name` and `value` must not point into
    // `list`.
    std::erase_if(list, [&](const auto& field) { return boost::beast::iequals(field.first, name); });
    insert(name, value);
}

void writeHead(std::string& out, int status, const AnswerFields& fields) {
    char code[16];
    // A three-digit status gives 13 characters, which fit in `code` with the closing NUL; `n` does
    // not count that NUL.
    const int n = std::snprintf(code, sizeof code, "HTTP/1.1 %d ", status);
    out.append(code, static_cast<std::size_t>(n));
    const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (const auto& [name, value] : fields.list) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
}

}  // namespace server
