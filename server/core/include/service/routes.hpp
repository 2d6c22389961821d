#pragma once
// The service's route table: every endpoint once, with its method, its path,
// how its request is read and which method of the service answers it. Every
// transport uses it: the HTTP server, the game's HTTP client and the service
// core in the game's own process. A new endpoint is one entry and one request
// builder here, and its method in Service.
//
// A request names its route and carries the values of its path apart from
// the path, so outside text in an id ('/', '?', '%') never changes which
// operation runs. This header needs nothing of the service's code: a client
// that only builds requests links none of it (the handlers are generic and
// are compiled only where a service answers).

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

// What an endpoint answers, whichever transport carried the request.
struct Reply {
    int status = 200;
    nlohmann::json body;  // null for 204 and for raw answers
    std::string bytes{};  // a raw answer (an ad's picture) when contentType is set
    std::string contentType{};
    int retryAfterSeconds = 0;  // sent as Retry-After on a 429 or 503 when above 0
};

inline Reply errorReply(int status, std::string_view message) { return {status, {{"error", std::string(message)}}}; }

// A refusal that passes: the client is told how long to wait before it tries again.
inline Reply retryLater(int status, std::string_view message, int seconds) {
    Reply reply = errorReply(status, message);
    reply.retryAfterSeconds = seconds;
    return reply;
}

// One call of an endpoint.
struct Request {
    std::string route;                           // a Route::name
    std::vector<std::string> params{};           // the values of the path's {}, in order, decoded
    std::map<std::string, std::string> query{};  // decoded; the first value of a repeated name
    std::string token{};                         // the bearer token; empty when none
    std::string body{};                          // JSON text; empty when none
    std::string client{};                        // the caller's address; empty in process (no per-address limits)
};

struct Route {
    std::string_view name;
    std::string_view method;  // GET, POST, PUT or DELETE
    std::string_view path;    // one {} per value: "/v1/leaderboards/{}/top"
    bool rawAnswer = false;   // a 200 answer is bytes (a picture), not JSON
};

inline constexpr int kDefaultLimit = 10;
inline constexpr int kMaxLimit = 100;
// The largest replay a score post may carry (about eight minutes of play).
inline constexpr std::size_t kMaxReplayBytes = 8192;

// Replays travel in JSON bodies as base64 (the standard alphabet, padded).
inline std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k)
            chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(chunk >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// The bytes of padded base64 text; nullopt for anything else (other
// characters, a wrong length, bits set past the end).
inline std::optional<std::string> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t pad = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = k >= 4 - pad ? 0 : value(text[i + k]);
            if (v < 0) return std::nullopt;
            chunk = (chunk << 6) | static_cast<std::uint32_t>(v);
        }
        if ((pad == 1 && (chunk & 0xFF)) || (pad == 2 && (chunk & 0xFFFF))) return std::nullopt;
        for (std::size_t k = 0; k < 3 - pad; ++k) out += static_cast<char>((chunk >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

namespace detail {

// The body as a JSON object; an empty body reads as {} when `emptyIsObject`.
inline std::optional<nlohmann::json> bodyObject(const Request& req, bool emptyIsObject = false) {
    if (req.body.empty() && emptyIsObject) return nlohmann::json::object();
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// Field `name` of `body` as a JSON whole number that fits a signed 64-bit integer.
inline std::optional<std::int64_t> wholeNumber(const nlohmann::json& body, const char* name) {
    if (!body.contains(name)) return std::nullopt;
    const nlohmann::json& value = body[name];
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// ?limit=L, the default when absent; nullopt on anything but a plain number in range.
inline std::optional<int> limitParam(const Request& req) {
    auto it = req.query.find("limit");
    if (it == req.query.end()) return kDefaultLimit;
    const std::string& text = it->second;
    int limit = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > kMaxLimit) return std::nullopt;
    return limit;
}

// A score post's {"score", "replay"}: the score and the replay's bytes
// (nullopt when the post carries none: the service refuses it), or the
// answer to a body that cannot be read.
struct ScorePost {
    std::int64_t score = 0;
    std::optional<std::string> replay{};
    std::optional<Reply> failure{};
};
inline ScorePost scorePost(const Request& req) {
    auto body = bodyObject(req);
    if (!body) return {.failure = errorReply(400, "body must be a JSON object")};
    auto score = wholeNumber(*body, "score");
    if (!score) return {.failure = errorReply(400, "score must be a whole number that fits 64 bits")};
    ScorePost post{.score = *score};
    if (!body->contains("replay") || (*body)["replay"].is_null()) return post;
    const nlohmann::json& text = (*body)["replay"];
    if (!text.is_string()) return {.failure = errorReply(400, "replay must be base64 text")};
    auto tooLarge = [] {
        Reply reply = errorReply(413, "replay over 8 KiB");
        reply.body["reason"] = "too large";
        return reply;
    };
    // Text too long for the largest replay is not even decoded.
    const auto& encoded = text.get_ref<const std::string&>();
    if (encoded.size() > (kMaxReplayBytes + 2) / 3 * 4) return {.failure = tooLarge()};
    post.replay = base64Decode(encoded);
    if (!post.replay) return {.failure = errorReply(400, "replay must be base64 text")};
    if (post.replay->size() > kMaxReplayBytes) return {.failure = tooLarge()};
    return post;
}

inline Reply badBody() { return errorReply(400, "body must be a JSON object"); }
inline Reply badLimit() { return errorReply(400, "limit must be a whole number from 1 to 100"); }

}  // namespace detail

// The table. Calls `each(route, handler)` once per endpoint, in order; a
// handler is `Reply(auto& service, const Request&)`. What the transport could
// not read (a body that is not JSON, a malformed number) is answered here
// with 400; the service checks what the values mean.
template <class Each>
void forEachRoute(Each&& each) {
    using detail::badBody;
    using detail::badLimit;
    using detail::bodyObject;
    using detail::limitParam;
    using detail::wholeNumber;

    each(Route{"createPlayer", "POST", "/v1/players"}, [](auto& svc, const Request& req) -> Reply {
        auto body = bodyObject(req, true);
        if (!body) return badBody();
        std::optional<std::string> name;
        if (body->contains("name")) {
            if (!(*body)["name"].is_string()) return errorReply(400, "name must be text");
            name = (*body)["name"].template get<std::string>();
        }
        return svc.createPlayer(name, req.client);
    });
    each(Route{"me", "GET", "/v1/players/me"},
         [](auto& svc, const Request& req) -> Reply { return svc.me(req.token); });
    each(Route{"revokeToken", "DELETE", "/v1/players/me/token"},
         [](auto& svc, const Request& req) -> Reply { return svc.revokeToken(req.token); });
    each(Route{"submitScore", "PUT", "/v1/leaderboards/{}/scores/me"}, [](auto& svc, const Request& req) -> Reply {
        auto post = detail::scorePost(req);
        if (post.failure) return *post.failure;
        return svc.submitScore(req.token, req.params[0], post.score, post.replay);
    });
    each(Route{"top", "GET", "/v1/leaderboards/{}/top"}, [](auto& svc, const Request& req) -> Reply {
        auto limit = limitParam(req);
        if (!limit) return badLimit();
        return svc.top(req.params[0], *limit);
    });
    each(Route{"around", "GET", "/v1/leaderboards/{}/around/me"}, [](auto& svc, const Request& req) -> Reply {
        auto limit = limitParam(req);
        if (!limit) return badLimit();
        return svc.around(req.token, req.params[0], *limit);
    });
    each(Route{"daily", "GET", "/v1/daily"}, [](auto& svc, const Request&) -> Reply { return svc.daily(); });
    each(Route{"submitDaily", "PUT", "/v1/daily/{}/scores/me"}, [](auto& svc, const Request& req) -> Reply {
        auto post = detail::scorePost(req);
        if (post.failure) return *post.failure;
        return svc.submitDaily(req.token, req.params[0], post.score, post.replay);
    });
    each(Route{"dailyTop", "GET", "/v1/daily/{}/top"}, [](auto& svc, const Request& req) -> Reply {
        auto limit = limitParam(req);
        if (!limit) return badLimit();
        return svc.dailyTop(req.params[0], *limit);
    });
    each(Route{"dailyAround", "GET", "/v1/daily/{}/around/me"}, [](auto& svc, const Request& req) -> Reply {
        auto limit = limitParam(req);
        if (!limit) return badLimit();
        return svc.dailyAround(req.token, req.params[0], *limit);
    });
    each(Route{"replay", "GET", "/v1/replays/{}", true},
         [](auto& svc, const Request& req) -> Reply { return svc.replay(req.params[0]); });
    each(Route{"achievements", "GET", "/v1/achievements/me"},
         [](auto& svc, const Request& req) -> Reply { return svc.achievements(req.token); });
    each(Route{"setProgress", "PUT", "/v1/achievements/{}/me"}, [](auto& svc, const Request& req) -> Reply {
        auto body = bodyObject(req);
        if (!body) return badBody();
        auto progress = wholeNumber(*body, "progress");
        if (!progress) return errorReply(400, "progress must be a whole number from 0 to 100");
        return svc.setProgress(req.token, req.params[0], *progress);
    });
    each(Route{"ad", "GET", "/v1/ads/{}"},
         [](auto& svc, const Request& req) -> Reply { return svc.ad(req.params[0]); });
    each(Route{"adImage", "GET", "/v1/ads/{}/image", true},
         [](auto& svc, const Request& req) -> Reply { return svc.adImage(req.params[0]); });
    each(Route{"adEvent", "POST", "/v1/ads/{}/events"}, [](auto& svc, const Request& req) -> Reply {
        auto body = bodyObject(req);
        if (!body) return badBody();
        if (!body->contains("kind") || !(*body)["kind"].is_string())
            return errorReply(400, "kind must be impression or click");
        return svc.adEvent(req.params[0], (*body)["kind"].template get<std::string>(), req.client);
    });
    each(Route{"health", "GET", "/v1/health"}, [](auto& svc, const Request&) -> Reply { return svc.health(); });
}

// The requests a client makes, one per route.
namespace call {

inline Request createPlayer() { return {.route = "createPlayer", .body = "{}"}; }
inline Request me(std::string token) { return {.route = "me", .token = std::move(token)}; }
// Signs out: the token is refused from then on.
inline Request revokeToken(std::string token) { return {.route = "revokeToken", .token = std::move(token)}; }
// `replay`: the bytes of the run that reaches the score.
inline Request submitScore(std::string token, std::string board, std::int64_t score, std::string_view replay) {
    return {.route = "submitScore",
            .params = {std::move(board)},
            .token = std::move(token),
            .body = nlohmann::json{{"score", score}, {"replay", base64Encode(replay)}}.dump()};
}
inline Request daily() { return {.route = "daily"}; }
// `date`: "YYYY-MM-DD", the day the run was played on.
inline Request submitDaily(std::string token, std::string date, std::int64_t score, std::string_view replay) {
    return {.route = "submitDaily",
            .params = {std::move(date)},
            .token = std::move(token),
            .body = nlohmann::json{{"score", score}, {"replay", base64Encode(replay)}}.dump()};
}
inline Request dailyTop(std::string date, int limit) {
    return {.route = "dailyTop", .params = {std::move(date)}, .query = {{"limit", std::to_string(limit)}}};
}
inline Request dailyAround(std::string token, std::string date, int limit) {
    return {.route = "dailyAround",
            .params = {std::move(date)},
            .query = {{"limit", std::to_string(limit)}},
            .token = std::move(token)};
}
// A stored replay's bytes, by the id a score post answered with.
inline Request replay(std::string id) { return {.route = "replay", .params = {std::move(id)}}; }
inline Request top(std::string board, int limit) {
    return {.route = "top", .params = {std::move(board)}, .query = {{"limit", std::to_string(limit)}}};
}
inline Request around(std::string token, std::string board, int limit) {
    return {.route = "around",
            .params = {std::move(board)},
            .query = {{"limit", std::to_string(limit)}},
            .token = std::move(token)};
}
inline Request achievements(std::string token) { return {.route = "achievements", .token = std::move(token)}; }
// `progress`: whole percent, 0 to 100.
inline Request setProgress(std::string token, std::string achievement, std::int64_t progress) {
    return {.route = "setProgress",
            .params = {std::move(achievement)},
            .token = std::move(token),
            .body = nlohmann::json{{"progress", progress}}.dump()};
}
inline Request ad(std::string format) { return {.route = "ad", .params = {std::move(format)}}; }
// The picture of an ad (a PNG or JPEG file) as bytes.
inline Request adImage(std::string adId) { return {.route = "adImage", .params = {std::move(adId)}}; }
inline Request adEvent(std::string adId, std::string kind) {
    return {.route = "adEvent", .params = {std::move(adId)}, .body = nlohmann::json{{"kind", kind}}.dump()};
}
inline Request health() { return {.route = "health"}; }

}  // namespace call

// Every route, in table order.
inline const std::vector<Route>& routes() {
    static const std::vector<Route> all = [] {
        std::vector<Route> list;
        forEachRoute([&list](const Route& route, const auto&) { list.push_back(route); });
        return list;
    }();
    return all;
}

// The route named `name`, or null.
inline const Route* findRoute(std::string_view name) {
    for (const Route& route : routes())
        if (route.name == name) return &route;
    return nullptr;
}

// The routes whose path matches `path` (decoded, without its query), each
// with the values of its {} in order, whatever their method. A {} matches one
// whole segment that is not empty.
struct PathMatch {
    const Route* route;
    std::vector<std::string> params;
};

namespace detail {

// A path's segments between its slashes ("/a/b" -> "", "a", "b").
inline void splitSegments(std::string_view text, std::vector<std::string_view>& parts) {
    parts.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return;
        start = slash + 1;
    }
}

// Every route's path in segments, split once.
inline const std::vector<std::vector<std::string_view>>& routeSegments() {
    static const std::vector<std::vector<std::string_view>> all = [] {
        std::vector<std::vector<std::string_view>> list;
        for (const Route& route : routes()) splitSegments(route.path, list.emplace_back());
        return list;
    }();
    return all;
}

}  // namespace detail

inline std::vector<PathMatch> matchPath(std::string_view path) {
    // A path has few segments: counted on the stack, split only when some
    // route has as many.
    std::size_t count = 1;
    for (char c : path) count += c == '/';
    const auto& table = detail::routeSegments();
    const auto& list = routes();
    std::vector<PathMatch> found;
    std::vector<std::string_view> have;
    for (std::size_t r = 0; r < list.size(); ++r) {
        const auto& want = table[r];
        if (want.size() != count) continue;
        if (have.empty()) detail::splitSegments(path, have);
        bool same = true;
        for (std::size_t i = 0; same && i < want.size(); ++i)
            same = want[i] == "{}" ? !have[i].empty() : want[i] == have[i];
        if (!same) continue;
        PathMatch match{&list[r], {}};
        for (std::size_t i = 0; i < want.size(); ++i)
            if (want[i] == "{}") match.params.emplace_back(have[i]);
        found.push_back(std::move(match));
    }
    return found;
}

// The request's path and query for a URL ("/v1/leaderboards/a%2Fb/top?limit=10"),
// each value passed through `encode` (the client's percent-encoding,
// std::string(std::string_view)); empty when the route is unknown or a value
// is missing.
template <class Encode>
std::string requestTarget(const Request& req, Encode&& encode) {
    const Route* route = findRoute(req.route);
    if (!route) return {};
    std::string target;
    std::size_t next = 0;
    const std::string_view path = route->path;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 2, "{}") == 0) {
            if (next >= req.params.size()) return {};
            target += encode(req.params[next++]);
            ++i;
        } else {
            target += path[i];
        }
    }
    char separator = '?';
    for (const auto& [name, value] : req.query) {
        target += separator;
        target += encode(name) + "=" + encode(value);
        separator = '&';
    }
    return target;
}

// Answers `req` with the handler of its route: 404 for a route that is not in
// the table, 400 when its path values are missing.
template <class Svc>
Reply dispatch(Svc& svc, const Request& req) {
    std::optional<Reply> reply;
    forEachRoute([&](const Route& route, const auto& handler) {
        if (reply || route.name != req.route) return;
        std::size_t values = 0;
        for (std::size_t i = 0; i + 1 < route.path.size(); ++i)
            if (route.path.compare(i, 2, "{}") == 0) ++values;
        reply =
            req.params.size() == values ? handler(svc, req) : errorReply(400, "the request misses a value of its path");
    });
    return reply ? std::move(*reply) : errorReply(404, "no such resource");
}

}  // namespace service
