// The desktop HTTP client: one worker thread runs a libcurl multi handle.
// Supports http and https (whatever the system's libcurl offers), timeouts per
// request and cancellation at destruction. Lacks: streaming bodies, redirects
// (answers are taken as they come: the game's service never redirects).
//
// libcurl is opened when the first request is sent, by the worker thread,
// which also starts then: a run that sends nothing never maps libcurl and the
// TLS, Kerberos and LDAP libraries it brings (about 4 MiB), and its start-up
// does not wait for them. Without libcurl every request fails with a reason.
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "http_driver.h"

namespace engine {

namespace {

// The libcurl functions the client calls, looked up in the library.
struct CurlLibrary {
    std::string error;  // why it could not be opened; empty when it was
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_global_cleanup) global_cleanup = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;

    CurlLibrary() {
        // Kept loaded for good: the process's transfers may run until its end.
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            error = std::string("HTTP: libcurl cannot be loaded (") + (why ? why : "libcurl.so.4") + ")";
            return;
        }
        bool all = true;
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            all = all && fn != nullptr;
        };
        find(global_init, "curl_global_init");
        find(global_cleanup, "curl_global_cleanup");
        find(easy_init, "curl_easy_init");
        find(easy_setopt, "curl_easy_setopt");
        find(easy_getinfo, "curl_easy_getinfo");
        find(easy_strerror, "curl_easy_strerror");
        find(easy_cleanup, "curl_easy_cleanup");
        find(slist_append, "curl_slist_append");
        find(slist_free_all, "curl_slist_free_all");
        find(multi_init, "curl_multi_init");
        find(multi_cleanup, "curl_multi_cleanup");
        find(multi_add_handle, "curl_multi_add_handle");
        find(multi_remove_handle, "curl_multi_remove_handle");
        find(multi_perform, "curl_multi_perform");
        find(multi_info_read, "curl_multi_info_read");
        find(multi_poll, "curl_multi_poll");
        find(multi_wakeup, "curl_multi_wakeup");
        if (!all) {
            error = "HTTP: the system's libcurl is too old (7.68 or later is needed)";
            return;
        }
        global_init(CURL_GLOBAL_DEFAULT);
    }
    ~CurlLibrary() {
        if (error.empty()) global_cleanup();
    }
};

// Opened once per process, before any thread uses libcurl.
const CurlLibrary& curl() {
    static const CurlLibrary library;
    return library;
}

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

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(DeliverFn deliver) : deliver_(std::move(deliver)) {}

    ~CurlHttpClient() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (multi_) curl().multi_wakeup(multi_);
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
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
        ++pending_;  // before the worker can see it, so that it never counts below zero
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(t));
            if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
            else if (multi_) curl().multi_wakeup(multi_);
        }
        wake_.notify_all();
    }

    std::size_t pending() const override { return pending_.load(); }

private:
    void start(std::unique_ptr<Transfer> owned) {
        Transfer* t = owned.release();
        t->easy = curl().easy_init();
        CURL* e = t->easy;
        curl().easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
        curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->request.method.c_str());
        if (t->request.method == "HEAD") curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (!t->request.body.empty() || t->request.method == "POST" || t->request.method == "PUT") {
            curl().easy_setopt(e, CURLOPT_POSTFIELDS, t->request.body.data());
            curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()));
        }
        for (const auto& [name, value] : t->request.headers)
            t->headers = curl().slist_append(t->headers, (name + ": " + value).c_str());
        // No "Expect: 100-continue" round trip for small bodies.
        t->headers = curl().slist_append(t->headers, "Expect:");
        curl().easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        const auto ms = static_cast<long>(t->request.timeoutSeconds * 1000.0);
        curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
        curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms > 0 ? ms : 1L);
        curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, appendBody);
        curl().easy_setopt(e, CURLOPT_WRITEDATA, t);
        curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, appendHeader);
        curl().easy_setopt(e, CURLOPT_HEADERDATA, t);
        curl().easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl().easy_setopt(e, CURLOPT_PRIVATE, t);
        curl().multi_add_handle(multi_, e);
        active_.push_back(t);
    }

    void finish(CURLMsg* msg) {
        Transfer* raw = nullptr;
        curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        std::unique_ptr<Transfer> t(raw);
        if (msg->data.result == CURLE_OK) {
            long status = 0;
            curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            t->response.status = static_cast<int>(status);
        } else {
            t->response.status = 0;
            t->response.body.clear();
            t->response.headers.clear();
            t->response.error = t->errorBuffer[0] ? t->errorBuffer : curl().easy_strerror(msg->data.result);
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
        curl().multi_remove_handle(multi_, t.easy);
        curl().easy_cleanup(t.easy);
        curl().slist_free_all(t.headers);
        t.easy = nullptr;
        t.headers = nullptr;
    }

    // The worker: opens libcurl (the first client to run does) and its multi
    // handle, then runs the transfers until the client goes.
    void run() {
        const CurlLibrary& lib = curl();
        if (!lib.error.empty()) return refuseAll(lib.error);
        CURLM* multi = lib.multi_init();
        {
            std::lock_guard lock(mutex_);
            multi_ = multi;
        }
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> batch;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                batch.swap(incoming_);
            }
            for (auto& t : batch) start(std::move(t));
            int running = 0;
            lib.multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = lib.multi_info_read(multi_, &left))
                if (msg->msg == CURLMSG_DONE) finish(msg);
            lib.multi_poll(multi_, nullptr, 0, 100, nullptr);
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
        lib.multi_cleanup(multi_);
        multi_ = nullptr;
    }

    // Without libcurl: every request is answered with the reason, until the client goes.
    void refuseAll(const std::string& why) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !incoming_.empty(); });
            if (stopping_) break;
            std::deque<std::unique_ptr<Transfer>> batch;
            batch.swap(incoming_);
            lock.unlock();
            for (auto& t : batch) {
                HttpResponse failed;
                failed.error = why;
                --pending_;
                deliver_([done = std::move(t->done), failed = std::move(failed)]() mutable {
                    done(std::move(failed));
                });
            }
            lock.lock();
        }
        pending_ -= incoming_.size();
        incoming_.clear();
    }

    DeliverFn deliver_;
    std::thread worker_;  // started by the first request
    std::mutex mutex_;
    std::condition_variable wake_;  // for a worker without libcurl
    CURLM* multi_ = nullptr;        // the worker's, once made (set and cleared under mutex_)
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
