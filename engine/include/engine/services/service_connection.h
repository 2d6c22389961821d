// The link between the game and its online service (players, leaderboards,
// achievements, house ads, health): JSON calls under /v1, answered on a
// service thread. Two kinds: over HTTP to a server (--services URL, the web
// build's own origin), or the service core in this process with its SQLite
// file in the data folder (the desktop default).
//
// Threads: call() may be used from any thread and returns at once; `done`
// runs once on a thread of the connection, never on the caller's stack.
// Callers hand the answer on (Engine::post, the ad layer's worker).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace engine {

struct ServiceCall {
    std::string method = "GET";
    std::string path;   // from "/v1/..."; outside text already percent-encoded
    std::string token;  // bearer token, empty for calls that need none
    std::string body;   // JSON text, empty for none
};

struct ServiceReply {
    int status = 0;     // HTTP status; 0 when the service did not answer
    std::string body;   // JSON text
    std::string error;  // when status is 0: why (refused, timed out ...)
};

class ServiceConnection {
public:
    virtual ~ServiceConnection() = default;
    virtual void call(ServiceCall call, std::function<void(ServiceReply)> done) = 0;
    // Stored-settings key of this service's player token: each service keeps
    // its own account, so trying a server never loses the embedded one.
    virtual std::string tokenKey() const = 0;
    // For log lines: "embedded" or the server's address.
    virtual std::string describe() const = 0;
};

// Talks to the server at `baseUrl` (http://HOST:PORT, no trailing slash needed).
std::unique_ptr<ServiceConnection> connectHttpService(std::string baseUrl, double timeoutSeconds = 5);

}  // namespace engine
