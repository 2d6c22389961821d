// The browser's HTTP client: emscripten's fetch, which runs the request on
// the browser's network stack and calls back on the main thread; the answer
// is handed on through `deliver` all the same, so it reaches the game in the
// next frame's queue like on desktop. Supports timeouts and cancellation at
// destruction. Lacks: requests to other origins than the page's unless that
// server allows them (the browser's rules).
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_driver.h"

namespace engine {

namespace {

class FetchHttpClient;

struct Pending {
    FetchHttpClient* owner = nullptr;
    HttpCallback done;
    std::vector<std::string> headerStore;
    std::vector<const char*> headers;  // name, value, ..., null
    std::string body;
};

class FetchHttpClient final : public HttpClient {
public:
    explicit FetchHttpClient(DeliverFn deliver) : deliver_(std::move(deliver)) {}
    ~FetchHttpClient() override {
        // Cancelled: the browser drops the answers; no callback runs.
        for (emscripten_fetch_t* f : inFlight_) {
            delete static_cast<Pending*>(f->userData);
            f->userData = nullptr;
            emscripten_fetch_close(f);
        }
    }

    void send(HttpRequest request, HttpCallback done) override {
        if (auto why = unsafeHeader(request)) {
            HttpResponse refused;
            refused.error = std::move(*why);
            deliver_([done = std::move(done), refused = std::move(refused)]() mutable { done(std::move(refused)); });
            return;
        }
        auto* p = new Pending{this, std::move(done), {}, {}, std::move(request.body)};
        for (auto& [name, value] : request.headers) {
            p->headerStore.push_back(name);
            p->headerStore.push_back(value);
        }
        for (const auto& h : p->headerStore) p->headers.push_back(h.c_str());
        p->headers.push_back(nullptr);

        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::snprintf(attr.requestMethod, sizeof attr.requestMethod, "%s", request.method.c_str());
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = static_cast<unsigned long>(std::max(1.0, request.timeoutSeconds * 1000.0));
        attr.requestHeaders = p->headers.data();
        if (!p->body.empty()) {
            attr.requestData = p->body.data();
            attr.requestDataSize = p->body.size();
        }
        attr.userData = p;
        attr.onsuccess = &FetchHttpClient::finished;
        attr.onerror = &FetchHttpClient::finished;
        inFlight_.push_back(emscripten_fetch(&attr, request.url.c_str()));
    }

    std::size_t pending() const override { return inFlight_.size(); }

private:
    static void finished(emscripten_fetch_t* f) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(f->userData));
        if (!p) return;
        FetchHttpClient* self = p->owner;
        std::erase(self->inFlight_, f);
        HttpResponse r;
        r.status = f->status;  // 0 when no answer came (network error, timeout)
        if (r.status != 0) {
            r.body.assign(f->data, static_cast<std::size_t>(f->numBytes));
            // The fields come as one text of "name: value\r\n" lines.
            std::string fields(emscripten_fetch_get_response_headers_length(f), '\0');
            if (!fields.empty())
                emscripten_fetch_get_response_headers(f, fields.data(), fields.size() + 1);
            for (std::size_t at = 0; at < fields.size();) {
                std::size_t end = fields.find('\n', at);
                if (end == std::string::npos) end = fields.size();
                addResponseHeaderLine(r, std::string_view(fields).substr(at, end - at));
                at = end + 1;
            }
        } else
            r.error = f->statusText[0] ? f->statusText : "no answer";
        emscripten_fetch_close(f);
        self->deliver_([done = std::move(p->done), r = std::move(r)]() mutable { done(std::move(r)); });
    }

    DeliverFn deliver_;
    std::vector<emscripten_fetch_t*> inFlight_;
};

}  // namespace

std::unique_ptr<HttpClient> makeDriverHttpClient(DeliverFn deliver) {
    return std::make_unique<FetchHttpClient>(std::move(deliver));
}

}  // namespace engine
