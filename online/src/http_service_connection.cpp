/*
 * Carries the games service's calls over HTTP and reads the parts of an answer that need care. A
 * call is placed by the route table, its token checked, and the request handed to the client; the
 * answer comes back on the client's worker as a ServiceReply. The free functions at the end do the
 * checking: token characters, JSON depth, and the two forms of Retry-After. They keep no state,
 * and bad input shows in their return value.
 */
#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <chrono>
#include <string>

#include "engine/net/http_client.h"
#include "online/service_connection.h"

namespace online {

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResponse;
using engine::PlatformBackend;

namespace {

using nlohmann::json;

class HttpServiceConnection final : public ServiceConnection {
public:
    HttpServiceConnection(PlatformBackend& platform, std::string baseUrl, double timeout)
        : base_(std::move(baseUrl)),
          timeout_(timeout),
          // Answers stay on the client's worker; the caller hands them on.
          http_(platform.makeHttpClient([](std::function<void()> work) { work(); })) {
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
    }

    void send(service::Request call, ServiceDone done) override {
        const service::Route* route = service::findRoute(call.route);
        std::string target = service::requestTarget(call, engine::urlEncode);
        // Stops a debug build at the faulty call; with asserts compiled out, the 404 below answers
        // instead.
        assert(route && !target.empty() && "a request that the route table cannot place");
        if (!route || target.empty()) {  // answered as the server would, even so
            ServiceReply reply;
            reply.status = 404;
            reply.body = nlohmann::json{{"error", "no such resource"}};
            return done(std::move(reply));
        }
        // An empty token means a call without sign-in and passes. Any other is checked before it
        // is joined into the header text, where a line break would start a new header.
        if (!call.token.empty() && !isUsableToken(call.token)) {  // never into a header
            ServiceReply reply;
            reply.error = "a token that cannot be sent";
            return done(std::move(reply));
        }
        HttpRequest request;
        request.method = std::string(route->method);
        request.url = base_ + target;
        request.timeoutSeconds = timeout_;
        if (!call.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + call.token);
        if (!call.body.empty()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = std::move(call.body);
        }
        // The callback runs on the client's worker, so it captures `done` and the route's flag but
        // not `this`.
        http_->send(std::move(request), [done = std::move(done), raw = route->rawAnswer](HttpResponse r) {
            ServiceReply reply;
            reply.status = r.status;
            reply.error = std::move(r.error);
            // Raw bytes are taken from a 200 alone: a failed call on a raw route still has its
            // body read as JSON, so an "error" text in it reaches the log. The depth is checked on
            // the plain text, before a json value is built from it.
            if (raw && r.status == 200)
                reply.bytes = std::move(r.body);
            else if (!r.body.empty() && nestsWithin(r.body, kMaxAnswerDepth))
                reply.body = json::parse(r.body, nullptr, false);
            // A body that does not parse ends up as null, the same as no body, so readers have one
            // case to handle.
            if (reply.body.is_discarded()) reply.body = nullptr;
            if (const std::string_view wait = r.header("retry-after"); !wait.empty()) {
                const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
                reply.retryAfterSeconds = readRetryAfter(wait, r.header("date"), now);
            }
            done(std::move(reply));
        });
    }

    // The address is part of the key, so a token from one service is not sent to another.
    std::string tokenKey() const override { return "__GamesServiceToken " + base_; }
    std::string describe() const override { return base_; }

private:
    std::string base_;
    double timeout_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace

// Returns seconds since 1970 in UTC, or nothing when the text does not have this exact layout. The
// weekday's name is not compared with the date.
std::optional<std::int64_t> readHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters, every field in its place.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    // The whole field must be used up: "4x" fails because parsing stops early, and " 6" fails
    // because from_chars skips no spaces.
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int n = 0;
        const char* first = text.data() + at;
        auto [end, ec] = std::from_chars(first, first + length, n);
        if (ec != std::errc() || end != first + length) return std::nullopt;
        return n;
    };
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
    const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
               second = number(23, 2);
    // A second of 60 passes as a leap second and counts as the first second of the next minute.
    if (month == kMonths.end() || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    // Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
    const int m = static_cast<int>(month - kMonths.begin()) + 1;
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    const int y = *year - (m <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    // For 6 Nov 1994, era is 4 and yearOfEra 394. This gives (153 * 8 + 2) / 5 + 6 - 1 = 250,
    // dayOfEra is 144155, and days comes to 584388 + 144155 - 719468 = 9075. With 08:49:37 added
    // the result is 784111777.
    const int dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + *day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = std::int64_t{era} * 146097 + dayOfEra - 719468;
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// Takes both forms of the header, a count of seconds or a date, and returns a wait in seconds. A
// value that is neither gives nothing, as if the header were missing.
std::optional<double> readRetryAfter(std::string_view value, std::string_view date, std::int64_t now) {
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t seconds = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // A number too big for 64 bits still means "wait", so it becomes a huge value that
        // tryAgainLater() cuts down to its limit.
        if (ec == std::errc::result_out_of_range) return 1e18;  // "a very long time"
        if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
        return static_cast<double>(seconds);
    }
    const auto at = readHttpDate(value);
    if (!at) return std::nullopt;
    // Measured from the server's own Date when it can be read, so a wrong local clock cancels out:
    // a Date of 08:49:37 and a retry at 08:51:37 give 120 s.
    const std::int64_t from = readHttpDate(date).value_or(now);
    // A moment already past means no wait, not a negative one.
    return static_cast<double>(std::max<std::int64_t>(0, *at - from));
}

// Used both when a token is received or read from the settings and again before it is sent. The
// allowed characters leave out spaces, quotes and control characters, and an empty token fails on
// length.
bool isUsableToken(std::string_view token) {
    if (token.size() < 8 || token.size() > kMaxTokenLength) return false;
    for (char c : token) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

// Counts open brackets in one pass without building anything. With maxDepth 2, [[1]] passes and a
// third opening bracket fails at once. Whether brackets match is left to the parser.
bool nestsWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets inside strings are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::unique_ptr<ServiceConnection> connectHttpService(PlatformBackend& platform, std::string baseUrl,
                                                      double timeoutSeconds) {
    // The platform is used during construction to make the client; the connection keeps no
    // reference to it.
    return std::make_unique<HttpServiceConnection>(platform, std::move(baseUrl), timeoutSeconds);
}

}  // namespace online
