// The link between the game and its online service (players, leaderboards,
// achievements, house ads, health): one call of the service's route table
// (service/routes.hpp, `service::call::...` builds each), answered with an
// HTTP-like status and a JSON body. Two kinds: over HTTP to a server
// (--services URL, the web build's own origin), or the service core in this
// process with its SQLite file in the data folder (the desktop default).
//
// Threads: calls may be made from any thread and return at once; `done` runs
// once on a thread of the connection, never on the caller's stack. Callers
// hand the answer on (Engine::post, the ad layer's worker). Outside text (ids,
// tokens) travels apart from the route's name, so it can never change which
// operation runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <service/routes.hpp>
#include <string>
#include <string_view>

namespace engine {
class PlatformBackend;
}  // namespace engine

namespace online {

struct ServiceReply {
    int status = 0;       // HTTP status; 0 when the service did not answer
    nlohmann::json body;  // the answer's JSON (null when none or not JSON)
    std::string error;    // when status is 0: why (refused, timed out ...)
    std::string bytes{};  // routes with raw answers (an ad's picture): the file's bytes
    // How long the service asked the caller to wait before it tries again
    // (its Retry-After, in seconds from the answer); unset when it said nothing.
    std::optional<double> retryAfterSeconds{};
};

// A Retry-After field as seconds from the answer: whole seconds ("120"), or an
// HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT") counted from the answer's Date
// field (`date`; when that is missing or unreadable, from `now`, Unix
// seconds). A date in the past is 0; anything else is unset.
std::optional<double> readRetryAfter(std::string_view value, std::string_view date, std::int64_t now);
// Unix seconds of an HTTP date in its one current form (IMF-fixdate).
std::optional<std::int64_t> readHttpDate(std::string_view text);

using ServiceDone = std::function<void(ServiceReply)>;

// A player token as a service may hand it out and the game may keep and send:
// 8 to 512 characters of letters, digits and "-._~+/=" (the characters of an
// HTTP bearer token). Anything else never reaches the settings or a header.
inline constexpr std::size_t kMaxTokenLength = 512;
bool isUsableToken(std::string_view token);

// Answers nested deeper than this are refused unread (a reader of deep JSON
// would run out of stack).
inline constexpr int kMaxAnswerDepth = 32;
// True when the JSON text `text` nests no deeper than `maxDepth`; counts the
// brackets outside strings, without parsing.
bool nestsWithin(std::string_view text, int maxDepth);

class ServiceConnection {
public:
    virtual ~ServiceConnection() = default;

    virtual void send(service::Request request, ServiceDone done) = 0;

    // Stored-settings key of this service's player token: each service keeps
    // its own account, so trying a server never loses the embedded one.
    virtual std::string tokenKey() const = 0;
    // For log lines: "embedded" or the server's address.
    virtual std::string describe() const = 0;
};

// Talks to the server at `baseUrl` (http://HOST:PORT) through the platform's
// HTTP client.
std::unique_ptr<ServiceConnection> connectHttpService(engine::PlatformBackend& platform, std::string baseUrl,
                                                      double timeoutSeconds = 5);

}  // namespace online
