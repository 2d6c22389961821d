#include "http_server.hpp"

#include "compression.hpp"
#include "router.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <optional>
#include <thread>

namespace server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Control characters other than tab have no place in a header value (the
// parser already refuses CR and LF there).
bool cleanValue(std::string_view value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
    }
    return true;
}

const char* reasonFor(const beast::error_code& ec, int& status) {
    if (ec == http::error::header_limit) {
        status = 431;
        return "request header too large";
    }
    if (ec == http::error::body_limit) {
        status = 413;
        return "body over 16 KiB";
    }
    status = 400;
    return "unreadable request";
}

// Content types worth compressing: the text the page and the API send.
bool compressible(std::string_view type) {
    return type.rfind("text/", 0) == 0 || type.rfind("application/javascript", 0) == 0 ||
           type.rfind("application/json", 0) == 0 || type.rfind("image/svg+xml", 0) == 0 ||
           type.rfind("application/manifest+json", 0) == 0;
}

}  // namespace

struct HttpServer::Impl {
    HttpLimits limits;
    Handler handler;
    Headers defaultHeaders;
    std::function<void(int)> refused;
    // Before the loop: connections still queued in it count down on its destruction.
    std::atomic<std::size_t> open{0};
    std::atomic<bool> stopping{false};
    // The acceptor's loop; run() adds one loop per further thread and hands
    // each accepted connection to the loops in turn. A loop run by one thread
    // keeps its timers and sockets to itself: no lock is shared between the
    // threads, however many connections and timers there are.
    net::io_context io{1};
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::size_t nextLoop = 0;
    tcp::acceptor acceptor{io};
    net::steady_timer acceptRetry{io};

    net::any_io_executor nextExecutor() {
        if (loops.empty()) return io.get_executor();
        const std::size_t pick = nextLoop++ % (loops.size() + 1);
        return pick == loops.size() ? io.get_executor() : loops[pick]->get_executor();
    }

    void accept();
};

namespace {

using Parser = http::request_parser<http::string_body>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {}
    ~Connection() { server_.open.fetch_sub(1, std::memory_order_relaxed); }

    void start() { awaitRequest(); }

private:
    const HttpLimits& limits() const { return server_.limits; }

    // The peer's address, asked of the socket once per connection.
    const std::string& remoteAddress() {
        if (!remoteKnown_) {
            remoteKnown_ = true;
            beast::error_code ec;
            const auto remote = stream_.socket().remote_endpoint(ec);
            if (!ec) {
                remoteAddress_ = remote.address().to_string();
                remotePort_ = remote.port();
            }
        }
        return remoteAddress_;
    }

    // Waits for the first byte of the next request (an idle keep-alive
    // connection holds no parser and no buffer of its own).
    void awaitRequest() {
        if (buffer_.size() > 0) return readHeader();
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->close();
            self->readHeader();
        });
        // async_wait is not covered by the stream's timer: keep one of our own.
        idleTimer_.emplace(stream_.get_executor());
        idleTimer_->expires_after(limits().idle);
        idleTimer_->async_wait([weak = weak_from_this()](beast::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock(); self && !self->reading_) self->stream_.socket().cancel();
        });
    }

    void readHeader() {
        reading_ = true;
        if (idleTimer_) idleTimer_->cancel();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
        parser_->body_limit(limits().bodyBytes);
        stream_.expires_after(limits().request);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) return failed(ec);
        const auto& req = parser_->get();
        std::size_t fields = 0;
        for (const auto& field : req) {
            if (++fields > limits().headerFields) return refuse(431, "too many header fields");
            if (!cleanValue(field.value())) return refuse(400, "control character in a header value");
            if (field.name() == http::field::transfer_encoding && !parser_->chunked())
                return refuse(400, "unsupported transfer coding");
        }
        if (req.target().size() > limits().targetBytes) return refuse(414, "request target too long");
        if (parser_->is_done()) return onRequest();
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e) return self->failed(e);
            self->onRequest();
        });
    }

    void failed(beast::error_code ec) {
        // A client that went away, or sent nothing in time, gets no answer.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            (parser_ && !parser_->got_some()))
            return close();
        int status = 400;
        const char* reason = reasonFor(ec, status);
        refuse(status, reason);
    }

    // Answers a request the server will not read further, then closes.
    void refuse(int status, const char* reason) {
        if (server_.refused) server_.refused(status);
        httplib::Response res;
        res.status = status;
        res.set_content(nlohmann::json{{"error", reason}}.dump(), "application/json");
        send(res, false, false, false);
    }

    void onRequest() {
        auto& in = parser_->get();
        httplib::Request req;
        req.method = std::string(in.method_string());
        const bool head = req.method == "HEAD";
        if (head) req.method = "GET";
        const std::string_view target(in.target().data(), in.target().size());
        const auto question = target.find('?');
        req.target = std::string(target);
        req.path = decodeUrl(target.substr(0, question), false);
        if (question != std::string_view::npos) parseQuery(target.substr(question + 1), req.params);
        req.version = in.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        for (const auto& field : in)
            req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        req.body = std::move(in.body());
        req.remote_addr = remoteAddress();
        req.remote_port = remotePort_;
        const bool keepAlive = in.keep_alive() && !server_.stopping.load(std::memory_order_relaxed);

        httplib::Response res;
        res.status = -1;
        server_.handler(req, res);
        if (res.status < 0) res.status = 200;
        const bool gzipOk = acceptsCoding(req.get_header_value("Accept-Encoding"), "gzip");
        parser_.reset();
        send(res, keepAlive, head, gzipOk);
    }

    void send(httplib::Response& res, bool keepAlive, bool head, bool gzipOk) {
        response_.emplace();
        auto& out = *response_;
        out.version(11);
        out.result(static_cast<unsigned>(res.status));
        for (const auto& [name, value] : server_.defaultHeaders)
            if (!res.has_header(name.c_str())) out.set(name, value);
        for (const auto& [name, value] : res.headers) out.insert(name, value);
        const std::string type = res.get_header_value("Content-Type");
        if (gzipOk && res.body.size() >= 1024 && compressible(type) && !res.has_header("Content-Encoding")) {
            std::string packed = gzip(res.body, kQuickGzip);
            if (!packed.empty()) {
                res.body = std::move(packed);
                out.set(http::field::content_encoding, "gzip");
                if (!res.has_header("Vary")) out.set(http::field::vary, "Accept-Encoding");
            }
        }
        const std::size_t length = res.body.size();
        if (!head) out.body() = std::move(res.body);
        out.keep_alive(keepAlive);
        out.content_length(length);
        keepAlive_ = keepAlive;
        stream_.expires_after(limits().write);
        if (head) {
            serializer_.emplace(out);
            http::async_write_header(stream_, *serializer_,
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->sent(ec); });
            return;
        }
        http::async_write(stream_, out, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->sent(ec); });
    }

    void sent(beast::error_code ec) {
        serializer_.reset();
        response_.reset();
        if (ec) return close();
        if (!keepAlive_) return lingerAndClose();
        reading_ = false;
        awaitRequest();
    }

    // Half-closes, then reads what the client still sends for a moment, so
    // that the answer is not lost to a reset from unread bytes.
    void lingerAndClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        drained_ = 0;
        drain();
    }
    void drain() {
        stream_.expires_after(std::chrono::seconds(2));
        stream_.async_read_some(net::buffer(drainBuffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > (64u << 10)) return self->close();
            self->drain();
        });
    }

    void close() {
        if (idleTimer_) idleTimer_->cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    using Response = http::response<http::string_body>;
    using HeadSerializer = http::response_serializer<http::string_body>;

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_{16384};
    std::optional<Parser> parser_;
    std::optional<Response> response_;
    std::optional<HeadSerializer> serializer_;
    std::optional<net::steady_timer> idleTimer_;
    bool reading_ = false;
    bool keepAlive_ = false;
    bool remoteKnown_ = false;
    std::string remoteAddress_;
    int remotePort_ = -1;
    std::size_t drained_ = 0;
    char drainBuffer_[512];
};

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(nextExecutor(), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping.load()) return;
        if (ec) {
            if (ec == net::error::operation_aborted) return;
            // Out of descriptors (or a connection lost before it was taken):
            // try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(20));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        if (open.fetch_add(1, std::memory_order_relaxed) >= limits.connections) {
            open.fetch_sub(1, std::memory_order_relaxed);
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Connection>(std::move(socket), *this)->start();
        }
        accept();
    });
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, Headers defaultHeaders)
    : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->handler = std::move(handler);
    impl_->defaultHeaders = std::move(defaultHeaders);
}

HttpServer::~HttpServer() = default;

std::string HttpServer::listen(const std::string& host, int port, int backlog) {
    beast::error_code ec;
    const auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) return "not an IP address: " + host;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    if (acceptor.open(endpoint.protocol(), ec)) return ec.message();
    // SO_REUSEADDR only lets a restart bind while old connections linger in
    // TIME_WAIT; it never shares a listening address.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (acceptor.bind(endpoint, ec)) return ec.message();
    if (acceptor.listen(backlog, ec)) return ec.message();
    return {};
}

int HttpServer::port() const {
    beast::error_code ec;
    return impl_->acceptor.local_endpoint(ec).port();
}

void HttpServer::run(int threads) {
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) impl_->loops.push_back(std::make_unique<net::io_context>(1));
    // Each loop keeps running while it has no connection, until stop().
    std::vector<net::executor_work_guard<net::io_context::executor_type>> busy;
    for (auto& loop : impl_->loops) busy.push_back(net::make_work_guard(*loop));
    impl_->accept();
    for (auto& loop : impl_->loops) pool.emplace_back([&loop] { loop->run(); });
    impl_->io.run();
    for (auto& t : pool) t.join();
}

void HttpServer::stop() {
    impl_->stopping = true;
    net::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->acceptRetry.cancel();
        for (auto& loop : impl_->loops) loop->stop();
        impl_->io.stop();
    });
}

std::size_t HttpServer::openConnections() const { return impl_->open.load(); }

void HttpServer::onRefused(std::function<void(int status)> refused) { impl_->refused = std::move(refused); }

}  // namespace server
