/*
 * Carries service calls over HTTP: a call becomes a request to the base address plus the call's
 * path, and the response goes back to the caller's callback as a ServiceReply.
 */
#include <string>

#include "engine/net/http_client.h"
#include "engine/services/service_connection.h"

namespace engine {

namespace {

class HttpServiceConnection final : public ServiceConnection {
public:
    HttpServiceConnection(std::string baseUrl, double timeout)
        : base_(std::move(baseUrl)),
          timeout_(timeout),
          // Answers stay on the client's worker; the caller hands them on.
          http_(HttpClient::create([](std::function<void()> work) { work(); })) {
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
    }

    // Returns without the reply; done gets it later, on the client's worker. Status, body and
    // error are passed through unjudged, so done has to tell a failed call from a good one.
    void call(ServiceCall call, std::function<void(ServiceReply)> done) override {
        HttpRequest request;
        request.method = call.method;
        request.url = base_ + call.path;
        request.timeoutSeconds = timeout_;
        if (!call.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + call.token);
        if (!call.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(call.body);
        http_->send(std::move(request), [done = std::move(done)](HttpResponse r) {
            done(ServiceReply{r.status, std::move(r.body), std::move(r.error)});
        });
    }

    // Holds the base address, so tokens of different servers stay apart. The constructor strips
    // trailing slashes, so an address gives the same key with or without them.
    std::string tokenKey() const override { return "__GamesServiceToken " + base_; }
    std::string describe() const override { return base_; }

private:
    std::string base_;
    double timeout_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace

std::unique_ptr<ServiceConnection> connectHttpService(std::string baseUrl, double timeoutSeconds) {
    return std::make_unique<HttpServiceConnection>(std::move(baseUrl), timeoutSeconds);
}

}  // namespace engine
