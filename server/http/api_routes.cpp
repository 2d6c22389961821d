#include "api_routes.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <regex>

namespace server {
namespace {

using httplib::Request;
using httplib::Response;
using service::errorReply;
using service::Reply;

void write(Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_header("Cache-Control", "no-store");
    if (reply.status == 204) return;
    if (!reply.contentType.empty()) return res.set_content(reply.bytes, reply.contentType);
    res.set_content(reply.body.dump(), "application/json");
}

std::string bearerToken(const Request& req) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size()) return {};
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return {};
    return header.substr(kScheme.size());
}

// The request body as a JSON object; empty bodies read as {} when `emptyIsObject`.
std::optional<nlohmann::json> bodyObject(const Request& req, bool emptyIsObject = false) {
    if (req.body.empty() && emptyIsObject) return nlohmann::json::object();
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// A JSON whole number that fits a signed 64-bit integer.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// ?limit=L, default 10; nullopt on anything but a plain number in range.
std::optional<int> limitParam(const Request& req) {
    if (!req.has_param("limit")) return service::Service::kDefaultLimit;
    const std::string text = req.get_param_value("limit");
    int limit = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > service::Service::kMaxLimit)
        return std::nullopt;
    return limit;
}

const Reply kBadBody = errorReply(400, "body must be a JSON object");

struct Route {
    const char* method;
    std::regex pattern;
};

}  // namespace

template <class Http>
void mountOn(Http& http, service::Service& svc, FallbackHandler fallback, std::function<void(const std::string&)> log) {
    static const std::string kId = "([^/]+)";
    auto routes = std::make_shared<std::vector<Route>>();
    auto add = [&](const char* method, const std::string& pattern, std::function<void(const Request&, Response&)> handler) {
        routes->push_back({method, std::regex(pattern)});
        const std::string m = method;
        if (m == "GET") http.Get(pattern, std::move(handler));
        if (m == "POST") http.Post(pattern, std::move(handler));
        if (m == "PUT") http.Put(pattern, std::move(handler));
    };

    add("POST", "/v1/players", [&svc](const Request& req, Response& res) {
        auto body = bodyObject(req, true);
        if (!body) return write(res, kBadBody);
        std::optional<std::string> name;
        if (body->contains("name")) {
            if (!(*body)["name"].is_string()) return write(res, errorReply(400, "name must be text"));
            name = (*body)["name"].get<std::string>();
        }
        write(res, svc.createPlayer(name, req.remote_addr));
    });
    add("GET", "/v1/players/me", [&svc](const Request& req, Response& res) { write(res, svc.me(bearerToken(req))); });
    add("PUT", "/v1/leaderboards/" + kId + "/scores/me", [&svc](const Request& req, Response& res) {
        auto body = bodyObject(req);
        if (!body) return write(res, kBadBody);
        auto score = body->contains("score") ? wholeNumber((*body)["score"]) : std::nullopt;
        if (!score) return write(res, errorReply(400, "score must be a whole number that fits 64 bits"));
        write(res, svc.submitScore(bearerToken(req), req.matches[1].str(), *score));
    });
    add("GET", "/v1/leaderboards/" + kId + "/top", [&svc](const Request& req, Response& res) {
        auto limit = limitParam(req);
        if (!limit) return write(res, errorReply(400, "limit must be a whole number from 1 to 100"));
        write(res, svc.top(req.matches[1].str(), *limit));
    });
    add("GET", "/v1/leaderboards/" + kId + "/around/me", [&svc](const Request& req, Response& res) {
        auto limit = limitParam(req);
        if (!limit) return write(res, errorReply(400, "limit must be a whole number from 1 to 100"));
        write(res, svc.around(bearerToken(req), req.matches[1].str(), *limit));
    });
    add("GET", "/v1/achievements/me",
        [&svc](const Request& req, Response& res) { write(res, svc.achievements(bearerToken(req))); });
    add("PUT", "/v1/achievements/" + kId + "/me", [&svc](const Request& req, Response& res) {
        auto body = bodyObject(req);
        if (!body) return write(res, kBadBody);
        auto progress = body->contains("progress") ? wholeNumber((*body)["progress"]) : std::nullopt;
        if (!progress) return write(res, errorReply(400, "progress must be a whole number from 0 to 100"));
        write(res, svc.setProgress(bearerToken(req), req.matches[1].str(), *progress));
    });
    add("GET", "/v1/ads/" + kId, [&svc](const Request& req, Response& res) { write(res, svc.ad(req.matches[1].str())); });
    add("GET", "/v1/ads/" + kId + "/image",
        [&svc](const Request& req, Response& res) { write(res, svc.adImage(req.matches[1].str())); });
    add("POST", "/v1/ads/" + kId + "/events", [&svc](const Request& req, Response& res) {
        auto body = bodyObject(req);
        if (!body) return write(res, kBadBody);
        if (!body->contains("kind") || !(*body)["kind"].is_string())
            return write(res, errorReply(400, "kind must be impression or click"));
        write(res, svc.adEvent(req.matches[1].str(), (*body)["kind"].get<std::string>(), req.remote_addr));
    });
    add("GET", "/v1/health", [&svc](const Request&, Response& res) { write(res, svc.health()); });

    // Whatever matched no route: 405 for a known path, the browser build for
    // other GETs, else 404.
    auto unmatched = [routes, fallback](const char* method) {
        return [routes, fallback, method](const Request& req, Response& res) {
            std::string allowed;
            for (const auto& route : *routes)
                if (std::regex_match(req.path, route.pattern))
                    allowed += (allowed.empty() ? "" : ", ") + std::string(route.method);
            if (!allowed.empty()) {
                res.set_header("Allow", allowed);
                return write(res, errorReply(405, "method not allowed here"));
            }
            const bool api = req.path == "/v1" || req.path.rfind("/v1/", 0) == 0;
            if (!api && fallback && std::string_view(method) == "GET") return fallback(req, res);
            write(res, errorReply(404, "no such resource"));
        };
    };
    http.Get(".*", unmatched("GET"));
    http.Post(".*", unmatched("POST"));
    http.Put(".*", unmatched("PUT"));
    http.Patch(".*", unmatched("PATCH"));
    http.Delete(".*", unmatched("DELETE"));
    http.Options(".*", unmatched("OPTIONS"));

    // Answers the library produces itself (413 body too large, 400 unreadable
    // request) get the same error shape.
    http.set_error_handler([](const Request&, Response& res) {
        if (!res.body.empty()) return;
        const char* message = res.status == 413   ? "body over 4 KiB"
                              : res.status == 400 ? "unreadable request"
                              : res.status == 404 ? "no such resource"
                                                  : "request failed";
        res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
    });
    http.set_exception_handler([log](const Request& req, Response& res, std::exception_ptr failure) {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        if (log) log("failed: " + req.method + " " + req.path + ": " + what);
        write(res, errorReply(500, "internal error"));
    });
}

void mountApi(httplib::Server& http, service::Service& service, FallbackHandler fallback,
              std::function<void(const std::string&)> log) {
    mountOn(http, service, std::move(fallback), std::move(log));
}

void mountApi(Router& http, service::Service& service, FallbackHandler fallback,
              std::function<void(const std::string&)> log) {
    mountOn(http, service, std::move(fallback), std::move(log));
}

}  // namespace server
