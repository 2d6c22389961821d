#include "api_routes.hpp"

#include <cctype>
#include <chrono>
#include <service/routes.hpp>
#include <string>
#include <vector>

namespace server {
namespace {

using httplib::Request;
using httplib::Response;
using service::errorReply;
using service::Reply;

void write(Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_header("Cache-Control", "no-store");
    if (reply.retryAfterSeconds > 0) res.set_header("Retry-After", std::to_string(reply.retryAfterSeconds));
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

// The route table's request for `route`, read from an HTTP request.
service::Request tableRequest(const Request& req, const service::Route& route, std::vector<std::string> params) {
    service::Request request{.route = std::string(route.name), .params = std::move(params)};
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);  // the first value of a name
    request.token = bearerToken(req);
    request.body = req.body;
    request.client = req.remote_addr;
    return request;
}


// Answers `req`; returns the name it is counted under.
std::string_view answer(service::Service& svc, const ApiOptions& options, std::string_view method, const Request& req,
                        Response& res) {
    // Every path goes through the route table: its route for the method, 405
    // for a path that is known for other methods, the browser build for other
    // GETs, else 404.
    std::string allowed;
    for (auto& match : service::matchPath(req.path)) {
        if (match.route->method == method) {
            write(res, svc.handle(tableRequest(req, *match.route, std::move(match.params))));
            return match.route->name;
        }
        allowed += (allowed.empty() ? "" : ", ") + std::string(match.route->method);
    }
    if (!allowed.empty()) {
        res.set_header("Allow", allowed);
        write(res, errorReply(405, "method not allowed here"));
        return "other";
    }
    if (options.metrics && req.path == "/metrics") {
        if (method != "GET") {
            res.set_header("Allow", "GET");
            write(res, errorReply(405, "method not allowed here"));
        } else {
            res.set_header("Cache-Control", "no-store");
            res.set_content(options.metrics(), "text/plain; version=0.0.4; charset=utf-8");
        }
        return "metrics";
    }
    const bool api = req.path == "/v1" || req.path.rfind("/v1/", 0) == 0;
    if (!api && options.fallback && method == "GET") {
        options.fallback(req, res);
        return "web";
    }
    write(res, errorReply(404, "no such resource"));
    return "other";
}

}  // namespace

template <class Http>
void mountOn(Http& http, service::Service& svc, ApiOptions options) {
    auto serve = [&svc, options](const char* method) {
        return [&svc, options, method](const Request& req, Response& res) {
            const auto start = std::chrono::steady_clock::now();
            const std::string_view route = answer(svc, options, method, req, res);
            if (options.observe) {
                // A HEAD is read as a GET: count it under the method it came as.
                if (res.status < 0) res.status = 200;
                options.observe(route, req, res, std::chrono::steady_clock::now() - start);
            }
        };
    };
    // Any path, a decoded line break in it too (which '.' would not match).
    const std::string any = R"([\s\S]*)";
    http.Get(any, serve("GET"));
    http.Post(any, serve("POST"));
    http.Put(any, serve("PUT"));
    http.Patch(any, serve("PATCH"));
    http.Delete(any, serve("DELETE"));
    http.Options(any, serve("OPTIONS"));

    // Answers the library produces itself (413 body too large, 400 unreadable
    // request) get the same error shape.
    http.set_error_handler([](const Request&, Response& res) {
        if (!res.body.empty()) return;
        const char* message = res.status == 413   ? "body over 16 KiB"
                              : res.status == 400 ? "unreadable request"
                              : res.status == 404 ? "no such resource"
                                                  : "request failed";
        res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
    });
    http.set_exception_handler([log = options.log](const Request& req, Response& res, std::exception_ptr failure) {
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

void mountApi(httplib::Server& http, service::Service& service, ApiOptions options) {
    mountOn(http, service, std::move(options));
}

void mountApi(Router& http, service::Service& service, ApiOptions options) {
    mountOn(http, service, std::move(options));
}

}  // namespace server
