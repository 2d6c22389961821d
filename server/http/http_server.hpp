#pragma once
// zigzag-server's HTTP/1.1 transport: event loops (Boost.Asio), one for each
// thread of a fixed pool, so an open connection costs a socket and a few
// hundred bytes, never a thread. Every connection has its limits: the header
// section (request line included) in bytes and in fields, the request target,
// the body, the time to wait for a request's first byte, and the time in which
// the whole request must then arrive. A request that breaks one is answered
// (400, 408, 413, 414 or 431) and its connection closed. Each loop checks
// the times of its connections every 200 ms, so a connection is closed up to
// that much after its time (no timer is set per request).
//
// Requests are read strictly: a message with both Content-Length and
// Transfer-Encoding, unequal or non-numeric lengths, a transfer coding other
// than chunked, broken chunks, header lines without a colon or control
// characters in a header value are refused with 400 and the connection
// closed, so no two parties can read one byte stream as different requests.
//
// Each answer carries the security headers given to the server; a handler may
// replace them (the page has its own Content-Security-Policy).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct HttpLimits {
    std::size_t headerBytes = 8192;  // request line and fields together
    std::size_t headerFields = 64;
    std::size_t targetBytes = 2048;
    std::size_t bodyBytes = 16384;  // a score post with the largest replay fits
    std::chrono::milliseconds idle{5000};      // keep-alive wait for a request's first byte
    std::chrono::milliseconds request{10000};  // from the first byte to the last of the body
    std::chrono::milliseconds write{5000};     // to send one answer
    std::size_t connections = 60000;           // open at once; more are closed on accept
};

class HttpServer {
public:
    // Runs on a pool thread for each whole request; `req.path` is decoded and
    // `req.params` holds the query.
    using Handler = std::function<void(httplib::Request&, httplib::Response&)>;
    using Headers = std::vector<std::pair<std::string, std::string>>;

    HttpServer(HttpLimits limits, Handler handler, Headers defaultHeaders = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; the address is this process's alone (no
    // SO_REUSEPORT), so a second server on it fails here. Returns empty on
    // success, else the reason ("Address already in use").
    std::string listen(const std::string& host, int port, int backlog = 1024);
    int port() const;

    // Serves on `threads` threads until stop(); returns when they are done.
    void run(int threads);
    // From any thread (a signal waiter): stops accepting and ends the loop.
    void stop();

    // Connections open right now.
    std::size_t openConnections() const;
    // Called with the status of each request refused before the handler saw
    // it (a broken or oversized request); set before run().
    void onRefused(std::function<void(int status)> refused);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
