// An asynchronous HTTP client, made by the platform
// (PlatformBackend::makeHttpClient). Requests go out on a worker thread
// (libcurl on desktop; the browser's fetch on the web build) and every answer
// comes back through the `deliver` function given at construction, which the engine sets
// to Engine::post: callbacks then run on the main thread in step 1 of a
// later frame. Nothing here blocks the caller.
//
// Lifetime: destroying the client cancels what is in flight; callbacks that
// were not yet delivered never run. A callback that belongs to a scene object
// must check that its object still exists (ComponentRef / ObjectRef) when it
// runs, since the scene may have been reloaded in between.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/platform.h"

namespace engine {

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    double timeoutSeconds = 5;  // whole request, connection included
};

struct HttpResponse {
    int status = 0;  // HTTP status; 0 when no answer came (see `error`)
    std::string body;
    std::string error;  // one line when the request failed below HTTP (refused, timed out ...)
    // The answer's header fields, names in lower case, values without the
    // blanks around them, in the order they came (at most kMaxHeaders; the
    // fields of a final answer only, not of an interim 1xx one).
    std::vector<std::pair<std::string, std::string>> headers{};
    static constexpr std::size_t kMaxHeaders = 64;
    bool answered() const { return status != 0; }
    // The first field named `name` (any case); empty when there is none.
    std::string_view header(std::string_view name) const;
};

// Adds one raw header line ("Name: value", CR LF or not) of an answer to
// `response`; a status line ("HTTP/1.1 100 Continue") starts the fields
// afresh. For the platforms' clients.
void addResponseHeaderLine(HttpResponse& response, std::string_view line);

using HttpCallback = std::function<void(HttpResponse)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Queues the request and returns at once; `done` is delivered exactly once
    // unless the client is destroyed first.
    virtual void send(HttpRequest request, HttpCallback done) = 0;
    // Requests sent and not yet delivered (for tests and shutdown checks).
    virtual std::size_t pending() const = 0;
};

// Percent-encodes one path segment or query value (RFC 3986 unreserved
// characters stay), so that outside text can never change a request's path.
std::string urlEncode(std::string_view text);

// Why `request` cannot go out as it is, or nothing: a header name or value,
// the method or the URL holding CR, LF or NUL (a second header or request in
// disguise), or a header name that is empty or holds a colon. The clients
// answer such a request with status 0 and this reason and send nothing.
std::optional<std::string> unsafeHeader(const HttpRequest& request);

}  // namespace engine
