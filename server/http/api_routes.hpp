#pragma once
// The HTTP face of service::Service: reads path, query, bearer token and body
// into the route table's request (service/routes.hpp), which answers anything
// malformed with 400 before the service sees it, and writes the reply.
// Unknown paths are 404 and known paths with the wrong method 405, each with
// {"error": "..."}.

#include "router.hpp"

#include <service/service.hpp>

#include <httplib.h>

#include <functional>

namespace server {

// Serves every GET that is not an API path (the browser build); may be empty.
using FallbackHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// `log` gets one line per request that failed inside the server (500).
// The same routes on the server's own transport or on a plain httplib::Server.
void mountApi(httplib::Server& http, service::Service& service, FallbackHandler fallback,
              std::function<void(const std::string&)> log);
void mountApi(Router& http, service::Service& service, FallbackHandler fallback,
              std::function<void(const std::string&)> log);

}  // namespace server
