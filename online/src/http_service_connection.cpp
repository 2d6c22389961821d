#include <string>

#include "engine/net/http_client.h"
#include "online/service_connection.h"

namespace engine {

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

    void createPlayer(ServiceDone done) override { send("POST", "/v1/players", "", json::object(), std::move(done)); }
    void me(std::string token, ServiceDone done) override {
        send("GET", "/v1/players/me", token, nullptr, std::move(done));
    }
    void submitScore(std::string token, std::string board, std::int64_t score, ServiceDone done) override {
        send("PUT", "/v1/leaderboards/" + urlEncode(board) + "/scores/me", token, json{{"score", score}},
             std::move(done));
    }
    void top(std::string board, int limit, ServiceDone done) override {
        send("GET", "/v1/leaderboards/" + urlEncode(board) + "/top?limit=" + std::to_string(limit), "", nullptr,
             std::move(done));
    }
    void around(std::string token, std::string board, int limit, ServiceDone done) override {
        send("GET", "/v1/leaderboards/" + urlEncode(board) + "/around/me?limit=" + std::to_string(limit), token,
             nullptr, std::move(done));
    }
    void setProgress(std::string token, std::string achievement, std::int64_t progress, ServiceDone done) override {
        send("PUT", "/v1/achievements/" + urlEncode(achievement) + "/me", token, json{{"progress", progress}},
             std::move(done));
    }
    void achievements(std::string token, ServiceDone done) override {
        send("GET", "/v1/achievements/me", token, nullptr, std::move(done));
    }
    void ad(std::string format, ServiceDone done) override {
        send("GET", "/v1/ads/" + urlEncode(format), "", nullptr, std::move(done));
    }
    void adImage(std::string adId, ServiceDone done) override {
        send("GET", "/v1/ads/" + urlEncode(adId) + "/image", "", nullptr, std::move(done), true);
    }
    void adEvent(std::string adId, std::string kind, ServiceDone done) override {
        send("POST", "/v1/ads/" + urlEncode(adId) + "/events", "", json{{"kind", kind}}, std::move(done));
    }
    void health(ServiceDone done) override { send("GET", "/v1/health", "", nullptr, std::move(done)); }

    std::string tokenKey() const override { return "__GamesServiceToken " + base_; }
    std::string describe() const override { return base_; }

private:
    // `raw`: a 200 answer's body is kept as bytes, not read as JSON.
    void send(const char* method, std::string path, const std::string& token, const json& body, ServiceDone done,
              bool raw = false) {
        HttpRequest request;
        request.method = method;
        request.url = base_ + path;
        request.timeoutSeconds = timeout_;
        if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
        if (!body.is_null()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body.dump();
        }
        http_->send(std::move(request), [done = std::move(done), raw](HttpResponse r) {
            ServiceReply reply;
            reply.status = r.status;
            reply.error = std::move(r.error);
            if (raw && r.status == 200)
                reply.bytes = std::move(r.body);
            else if (!r.body.empty())
                reply.body = json::parse(r.body, nullptr, false);
            if (reply.body.is_discarded()) reply.body = nullptr;
            done(std::move(reply));
        });
    }

    std::string base_;
    double timeout_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace

std::unique_ptr<ServiceConnection> connectHttpService(PlatformBackend& platform, std::string baseUrl,
                                                      double timeoutSeconds) {
    return std::make_unique<HttpServiceConnection>(platform, std::move(baseUrl), timeoutSeconds);
}

}  // namespace engine
