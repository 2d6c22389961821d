// The desktop HTTP client: one worker thread runs a libcurl multi handle.
// Supports http and https (whatever the system's libcurl offers), timeouts per
// request and cancellation at destruction. Lacks: streaming bodies, redirects
// (answers are taken as they come: the game's service never redirects).
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "http_driver.h"

namespace engine {

namespace {

struct Transfer {
    HttpRequest request;
    HttpCallback done;
    HttpResponse response;
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Answers of the game's service are small; a runaway body is cut off.
    constexpr std::size_t kMaxBody = 4u << 20;
    if (t->response.body.size() + size * count > kMaxBody) return 0;
    t->response.body.append(data, size * count);
    return size * count;
}

size_t appendHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    addResponseHeaderLine(t->response, std::string_view(data, size * count));
    return size * count;
}

class CurlGlobal {
public:
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void ensureCurlGlobal() {
    // Once per process, before any thread uses libcurl.
    static CurlGlobal global;
}

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(DeliverFn deliver) : deliver_(std::move(deliver)) {
        ensureCurlGlobal();
        multi_ = curl_multi_init();
        worker_ = std::thread([this] { run(); });
    }

    ~CurlHttpClient() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        worker_.join();
        curl_multi_cleanup(multi_);
    }

    void send(HttpRequest request, HttpCallback done) override {
        if (auto why = unsafeHeader(request)) {
            HttpResponse refused;
            refused.error = std::move(*why);
            deliver_([done = std::move(done), refused = std::move(refused)]() mutable { done(std::move(refused)); });
            return;
        }
        auto t = std::make_unique<Transfer>();
        t->request = std::move(request);
        t->done = std::move(done);
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(t));
        }
        ++pending_;
        curl_multi_wakeup(multi_);
    }

    std::size_t pending() const override { return pending_.load(); }

private:
    void start(std::unique_ptr<Transfer> owned) {
        Transfer* t = owned.release();
        t->easy = curl_easy_init();
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->request.method.c_str());
        if (t->request.method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (!t->request.body.empty() || t->request.method == "POST" || t->request.method == "PUT") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()));
        }
        for (const auto& [name, value] : t->request.headers)
            t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
        // No "Expect: 100-continue" round trip for small bodies.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        const auto ms = static_cast<long>(t->request.timeoutSeconds * 1000.0);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms > 0 ? ms : 1L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, appendHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(e, CURLOPT_PRIVATE, t);
        curl_multi_add_handle(multi_, e);
        active_.push_back(t);
    }

    void finish(CURLMsg* msg) {
        Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        std::unique_ptr<Transfer> t(raw);
        if (msg->data.result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            t->response.status = static_cast<int>(status);
        } else {
            t->response.status = 0;
            t->response.body.clear();
            t->response.headers.clear();
            t->response.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(msg->data.result);
        }
        release(*t);
        auto done = std::move(t->done);
        auto response = std::move(t->response);
        // No longer pending once it is handed on: the callback may run at once.
        --pending_;
        deliver_([done = std::move(done), response = std::move(response)]() mutable { done(std::move(response)); });
    }

    void release(Transfer& t) {
        std::erase(active_, &t);
        curl_multi_remove_handle(multi_, t.easy);
        curl_easy_cleanup(t.easy);
        curl_slist_free_all(t.headers);
        t.easy = nullptr;
        t.headers = nullptr;
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> batch;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                batch.swap(incoming_);
            }
            for (auto& t : batch) start(std::move(t));
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
                if (msg->msg == CURLMSG_DONE) finish(msg);
            curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
        }
        // Cancelled: release what is in flight without delivering it.
        while (!active_.empty()) {
            std::unique_ptr<Transfer> t(active_.back());
            release(*t);
            --pending_;
        }
        std::lock_guard lock(mutex_);
        pending_ -= incoming_.size();
        incoming_.clear();
    }

    DeliverFn deliver_;
    CURLM* multi_ = nullptr;
    std::thread worker_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    std::vector<Transfer*> active_;  // worker thread only
    std::atomic<std::size_t> pending_{0};
};

}  // namespace

std::unique_ptr<HttpClient> makeDriverHttpClient(DeliverFn deliver) {
    return std::make_unique<CurlHttpClient>(std::move(deliver));
}

}  // namespace engine
