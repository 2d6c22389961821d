#include <cassert>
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
        assert(route && !target.empty() && "a request that the route table cannot place");
        if (!route || target.empty()) {  // answered as the server would, even so
            ServiceReply reply;
            reply.status = 404;
            reply.body = nlohmann::json{{"error", "no such resource"}};
            return done(std::move(reply));
        }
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
        http_->send(std::move(request), [done = std::move(done), raw = route->rawAnswer](HttpResponse r) {
            ServiceReply reply;
            reply.status = r.status;
            reply.error = std::move(r.error);
            if (raw && r.status == 200)
                reply.bytes = std::move(r.body);
            else if (!r.body.empty() && nestsWithin(r.body, kMaxAnswerDepth))
                reply.body = json::parse(r.body, nullptr, false);
            if (reply.body.is_discarded()) reply.body = nullptr;
            done(std::move(reply));
        });
    }

    std::string tokenKey() const override { return "__GamesServiceToken " + base_; }
    std::string describe() const override { return base_; }

private:
    std::string base_;
    double timeout_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace

bool isUsableToken(std::string_view token) {
    if (token.size() < 8 || token.size() > kMaxTokenLength) return false;
    for (char c : token) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

bool nestsWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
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
    return std::make_unique<HttpServiceConnection>(platform, std::move(baseUrl), timeoutSeconds);
}

}  // namespace online
