// The server writes an answer's head itself: for every kind of answer it
// gives, the bytes must be the ones Beast's serializer writes for the same
// calls (status line, field order, replaced and trimmed fields).
#include "http_answer.hpp"

#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace http = boost::beast::http;

// Applies one list of field calls twice, through a Beast response and through the server's
// AnswerFields and writeHead, and compares the two heads as text. Beast's output is the expected
// value, so no head is spelled out by hand. Both sides make a case's calls in order and only then
// settle the connection and the length, because field order is part of the comparison.
struct Call {
    bool set;  // set() or insert()
    std::string name, value;
};

struct Case {
    const char* what;
    int status;
    std::vector<Call> calls;
    bool keepAlive;
    std::size_t length;
};

std::string beastHead(const Case& c) {
    // The body type is empty because only the head is compared; the length is a number to print
    // and no body of that size exists.
    http::response<http::empty_body> out;
    out.version(11);
    out.result(static_cast<unsigned>(c.status));
    for (const auto& call : c.calls)
        if (call.set) out.set(call.name, call.value);
        else out.insert(call.name, call.value);
    out.keep_alive(c.keepAlive);
    out.content_length(c.length);
    std::ostringstream text;
    text << out.base();
    return text.str();
}

std::string ourHead(const Case& c) {
    server::AnswerFields fields;
    for (const auto& call : c.calls)
        if (call.set) fields.set(call.name, call.value);
        else fields.insert(call.name, call.value);
    // HTTP/1.1 connections stay open by default, so only closing needs a field. Setting both
    // fields after the case's calls replaces a handler's own values: a length of 99 becomes 3, and
    // keep-alive becomes close.
    if (!c.keepAlive) fields.set("Connection", "close");
    fields.set("Content-Length", std::to_string(c.length));
    std::string out;
    server::writeHead(out, c.status, fields);
    return out;
}

TEST(AnswerHead, IsWhatBeastWrites) {
    const std::vector<Call> security{{true, "Content-Security-Policy", "default-src 'none'"},
                                     {true, "X-Content-Type-Options", "nosniff"},
                                     {true, "Referrer-Policy", "no-referrer"}};
    // Copies the shared security fields and puts the case's own after them, leaving the original
    // list unchanged for the next case.
    auto with = [&](std::vector<Call> more) {
        std::vector<Call> all = security;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"an API answer", 200, with({{false, "Cache-Control", "no-store"}, {false, "Content-Type", "application/json"}}),
         true, 48},
        {"closing", 400, with({{false, "Content-Type", "application/json"}}), false, 31},
        {"created", 201, with({}), true, 90},
        {"no content", 204, with({{false, "Cache-Control", "no-store"}}), true, 0},
        {"not modified", 304, with({{false, "ETag", "\"abc\""}}), true, 0},
        {"a refusal with a wait", 429, with({{false, "Retry-After", "5"}}), true, 60},
        {"statuses Beast names", 413, {}, false, 40},
        {"", 414, {}, false, 0},
        {"", 422, {}, true, 0},
        {"", 431, {}, false, 0},
        {"", 503, {}, true, 0},
        {"", 405, {{false, "Allow", "GET, PUT"}}, true, 0},
        {"a status Beast does not name", 299, {}, true, 0},
        {"a packed answer", 200,
         with({{false, "Content-Type", "text/plain"}, {true, "Content-Encoding", "gzip"}, {true, "Vary", "Accept-Encoding"}}),
         true, 1027},
        {"a field set twice, in other case", 200,
         {{false, "content-type", "a"}, {false, "X-Other", "b"}, {true, "Content-Type", "c"}}, true, 1},
        {"values with blanks at their ends", 200, {{false, "X-A", "  spaced \t"}, {true, "X-B", "\tx y "}}, true, 2},
        {"a handler's own length and connection", 200,
         {{false, "Content-Length", "99"}, {false, "Connection", "keep-alive"}}, false, 3},
        {"an empty value", 200, {{false, "X-Empty", ""}}, true, 0},
    };
    // The status is printed too, since several rows have an empty name and could not be told apart
    // without it.
    for (const auto& c : cases) EXPECT_EQ(ourHead(c), beastHead(c)) << c.what << " (" << c.status << ")";
}

}  // namespace
