// The link between the game and its online service (players, leaderboards,
// achievements, house ads, health): one call per operation of the service,
// each answered with an HTTP-like status and a JSON body. Two kinds: over
// HTTP to a server (--services URL, the web build's own origin), or the
// service core in this process with its SQLite file in the data folder (the
// desktop default).
//
// Threads: calls may be made from any thread and return at once; `done` runs
// once on a thread of the connection, never on the caller's stack. Callers
// hand the answer on (Engine::post, the ad layer's worker). Outside text (ids,
// tokens) is passed as is: the connection encodes it, so it can never change
// which operation runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

struct ServiceReply {
    int status = 0;       // HTTP status; 0 when the service did not answer
    nlohmann::json body;  // the answer's JSON (null when none or not JSON)
    std::string error;    // when status is 0: why (refused, timed out ...)
    std::string bytes{};  // adImage only: the picture file's bytes
};

using ServiceDone = std::function<void(ServiceReply)>;

class ServiceConnection {
public:
    virtual ~ServiceConnection() = default;

    virtual void createPlayer(ServiceDone done) = 0;
    virtual void me(std::string token, ServiceDone done) = 0;
    virtual void submitScore(std::string token, std::string board, std::int64_t score, ServiceDone done) = 0;
    virtual void top(std::string board, int limit, ServiceDone done) = 0;
    virtual void around(std::string token, std::string board, int limit, ServiceDone done) = 0;
    // `progress`: whole percent, 0 to 100.
    virtual void setProgress(std::string token, std::string achievement, std::int64_t progress, ServiceDone done) = 0;
    virtual void achievements(std::string token, ServiceDone done) = 0;
    virtual void ad(std::string format, ServiceDone done) = 0;
    // The picture of ad `adId` (a PNG or JPEG file) in `bytes`.
    virtual void adImage(std::string adId, ServiceDone done) = 0;
    virtual void adEvent(std::string adId, std::string kind, ServiceDone done) = 0;
    virtual void health(ServiceDone done) = 0;

    // Stored-settings key of this service's player token: each service keeps
    // its own account, so trying a server never loses the embedded one.
    virtual std::string tokenKey() const = 0;
    // For log lines: "embedded" or the server's address.
    virtual std::string describe() const = 0;
};

class PlatformBackend;

// Talks to the server at `baseUrl` (http://HOST:PORT) through the platform's
// HTTP client.
std::unique_ptr<ServiceConnection> connectHttpService(PlatformBackend& platform, std::string baseUrl,
                                                      double timeoutSeconds = 5);

}  // namespace engine
