#pragma once
// The HTTP face of service::Service: reads path, query, bearer token and body
// into the route table's request (service/routes.hpp), which answers anything
// malformed with 400 before the service sees it, and writes the reply.
// Unknown paths are 404 and known paths with the wrong method 405, each with
// {"error": "..."}.

#include "router.hpp"

#include <service/service.hpp>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace server {

// Serves every GET that is not an API path (the browser build); may be empty.
using FallbackHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Sees each answered request: the name it is counted under (the route's;
// "web" for the browser build, "metrics", "other" for none), the request,
// the answer and the time the answer took.
using Observer = std::function<void(std::string_view route, const httplib::Request&, const httplib::Response&,
                                    std::chrono::nanoseconds)>;

struct ApiOptions {
    FallbackHandler fallback = nullptr;
    // One line per request that failed inside the server (500); may be empty.
    std::function<void(const std::string&)> log = nullptr;
    Observer observe = nullptr;
    // The text GET /metrics answers; empty: no such path.
    std::function<std::string()> metrics = nullptr;
};

// The same routes on the server's own transport or on a plain httplib::Server.
void mountApi(httplib::Server& http, service::Service& service, ApiOptions options);
void mountApi(Router& http, service::Service& service, ApiOptions options);

}  // namespace server
