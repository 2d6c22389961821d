#include "http_server.hpp"

#include "compression.hpp"
#include "http_answer.hpp"
#include "router.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <optional>
#include <span>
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

namespace {
class Connection;
}  // namespace

// The connections of one loop, for its sweep of deadlines: no timer is armed
// or cancelled per request (each would cost the loop a timerfd update and a
// wake-up); every kSweep the loop closes what has run out of time.
struct LoopConnections {
    std::vector<Connection*> open;  // each knows its index
    void check();
};
constexpr auto kSweep = std::chrono::milliseconds(200);

struct HttpServer::Impl {
    HttpLimits limits;
    Handler handler;
    Headers defaultHeaders;
    std::function<void(int)> refused;
    // Before the loop: connections still queued in it count down on its destruction.
    std::atomic<std::size_t> open{0};
    std::atomic<bool> stopping{false};
    // One per loop, in the order of nextLoopOf()'s picks (the acceptor's
    // last); kept past the loops, whose queued connections leave them last.
    std::vector<std::unique_ptr<LoopConnections>> sweeps;
    // The acceptor's loop; run() adds one loop per further thread and hands
    // each accepted connection to the loops in turn. A loop run by one thread
    // keeps its sockets to itself: no lock is shared between the threads,
    // however many connections there are.
    net::io_context io{1};
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::size_t nextLoop = 0;
    tcp::acceptor acceptor{io};
    net::steady_timer acceptRetry{io};
    std::vector<std::unique_ptr<net::steady_timer>> sweepTimers;  // one per loop, as `sweeps`

    // The loop for the next connection and its sweep.
    std::pair<net::io_context*, LoopConnections*> nextLoopOf() {
        const std::size_t pick = nextLoop++ % (loops.size() + 1);
        return {pick == loops.size() ? &io : loops[pick].get(), sweeps[pick].get()};
    }

    void accept();
};

namespace {

using Parser = http::request_parser<http::string_body>;
using Clock = std::chrono::steady_clock;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServer::Impl& server, LoopConnections& loop)
        : socket_(std::move(socket)), server_(server), loop_(loop) {}
    ~Connection() {
        // Destroyed on its loop's thread (its last handler ran there), or
        // with the loop before it started.
        if (registered_) {
            auto& open = loop_.open;
            open[index_] = open.back();
            open[index_]->index_ = index_;
            open.pop_back();
        }
        server_.open.fetch_sub(1, std::memory_order_relaxed);
    }

    // On the connection's loop.
    void start() {
        index_ = loop_.open.size();
        loop_.open.push_back(this);
        registered_ = true;
        beast::error_code ec;
        socket_.non_blocking(true, ec);
        awaitRequest();
    }

    // From the sweep: ends a connection whose time ran out (its wait is
    // cancelled; it leaves the list when that handler lets it go).
    void expireIfDue(Clock::time_point now) {
        if (state_ != State::Closed && now >= deadline_) close();
    }

private:
    // Idle: waiting for a request's first byte; Reading: from there to the
    // end of its body; Writing: an answer the socket did not take at once;
    // Draining: reading what a client still sends after the last answer.
    enum class State { Idle, Reading, Writing, Draining, Closed };

    const HttpLimits& limits() const { return server_.limits; }

    // The peer's address, asked of the socket once per connection.
    const std::string& remoteAddress() {
        if (!remoteKnown_) {
            remoteKnown_ = true;
            beast::error_code ec;
            const auto remote = socket_.remote_endpoint(ec);
            if (!ec) {
                remoteAddress_ = remote.address().to_string();
                remotePort_ = remote.port();
            }
        }
        return remoteAddress_;
    }

    // Waits for the first byte of the next request (an idle keep-alive
    // connection holds no parser of its own).
    void awaitRequest() {
        if (buffer_.size() > 0) {
            beginRequest();
            if (parse()) readMore();
            return;
        }
        state_ = State::Idle;
        deadline_ = Clock::now() + limits().idle;
        waitReadable();
    }

    void waitReadable() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec || self->state_ == State::Closed) return self->close();
            if (self->state_ == State::Draining) return self->drain();
            if (self->state_ == State::Idle) self->beginRequest();
            self->readMore();
        });
    }

    void beginRequest() {
        state_ = State::Reading;
        deadline_ = Clock::now() + limits().request;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
        parser_->body_limit(limits().bodyBytes);
        parser_->eager(true);
        headerChecked_ = false;
    }

    // Reads what the socket has (it never blocks) and parses it.
    void readMore() {
        for (;;) {
            const std::size_t room = std::min<std::size_t>(buffer_.max_size() - buffer_.size(), 65536);
            if (room == 0) return failed(http::error::buffer_overflow);
            beast::error_code ec;
            const std::size_t n = socket_.read_some(buffer_.prepare(room), ec);
            buffer_.commit(n);
            if (ec == net::error::would_block || ec == net::error::try_again) return waitReadable();
            if (ec == net::error::eof) {
                if (parser_ && parser_->got_some()) {
                    parser_->put_eof(ec);
                    if (ec) return failed(ec);
                    return onRequest();
                }
                return close();
            }
            if (ec) return failed(ec);
            if (!parse()) return;
        }
    }

    // Parses what the buffer holds; true when more bytes are wanted.
    bool parse() {
        for (;;) {
            beast::error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec && ec != http::error::need_more) {
                failed(ec);
                return false;
            }
            if (!headerChecked_ && parser_->is_header_done()) {
                headerChecked_ = true;
                if (!headerAcceptable()) return false;
            }
            if (parser_->is_done()) {
                onRequest();
                return false;
            }
            if (ec || used == 0 || buffer_.size() == 0) return true;
        }
    }

    bool headerAcceptable() {
        const auto& req = parser_->get();
        std::size_t fields = 0;
        for (const auto& field : req) {
            if (++fields > limits().headerFields) return refuse(431, "too many header fields"), false;
            if (!cleanValue(field.value())) return refuse(400, "control character in a header value"), false;
            if (field.name() == http::field::transfer_encoding && !parser_->chunked())
                return refuse(400, "unsupported transfer coding"), false;
        }
        if (req.target().size() > limits().targetBytes) return refuse(414, "request target too long"), false;
        return true;
    }

    void failed(beast::error_code ec) {
        // A client that went away gets no answer.
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset || (parser_ && !parser_->got_some()))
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
        parser_.reset();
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

    // The answer in one buffer (its head, then the body beside it) and sent
    // at once; only what the socket does not take waits for it.
    void send(httplib::Response& res, bool keepAlive, bool head, bool gzipOk) {
        AnswerFields fields;
        for (const auto& [name, value] : server_.defaultHeaders)
            if (!res.has_header(name.c_str())) fields.set(name, value);
        for (const auto& [name, value] : res.headers) fields.insert(name, value);
        const std::string type = res.get_header_value("Content-Type");
        if (gzipOk && res.body.size() >= 1024 && compressible(type) && !res.has_header("Content-Encoding")) {
            std::string packed = gzip(res.body, kQuickGzip);
            if (!packed.empty()) {
                res.body = std::move(packed);
                fields.set("Content-Encoding", "gzip");
                if (!res.has_header("Vary")) fields.set("Vary", "Accept-Encoding");
            }
        }
        if (!keepAlive) fields.set("Connection", "close");
        fields.set("Content-Length", std::to_string(res.body.size()));
        head_.clear();
        writeHead(head_, res.status, fields);
        body_.clear();
        if (!head) body_ = std::move(res.body);
        keepAlive_ = keepAlive;
        sent_ = 0;
        writeMore();
    }

    void writeMore() {
        for (;;) {
            const std::size_t total = head_.size() + body_.size();
            if (sent_ >= total) return sent();
            std::array<net::const_buffer, 2> parts{};
            std::size_t count = 0;
            if (sent_ < head_.size()) parts[count++] = net::buffer(head_.data() + sent_, head_.size() - sent_);
            const std::size_t intoBody = sent_ > head_.size() ? sent_ - head_.size() : 0;
            if (intoBody < body_.size()) parts[count++] = net::buffer(body_.data() + intoBody, body_.size() - intoBody);
            beast::error_code ec;
            const std::size_t n =
                socket_.write_some(std::span<const net::const_buffer>(parts.data(), count), ec);
            sent_ += n;
            if (ec == net::error::would_block || ec == net::error::try_again) {
                if (state_ != State::Writing) {
                    state_ = State::Writing;
                    deadline_ = Clock::now() + limits().write;
                }
                socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code e) {
                    if (e || self->state_ == State::Closed) return self->close();
                    self->writeMore();
                });
                return;
            }
            if (ec) return close();
        }
    }

    void sent() {
        head_.clear();
        if (body_.capacity() > 65536) std::string().swap(body_);
        else body_.clear();
        if (!keepAlive_) return lingerAndClose();
        awaitRequest();
    }

    // Half-closes, then reads what the client still sends for a moment, so
    // that the answer is not lost to a reset from unread bytes.
    void lingerAndClose() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        state_ = State::Draining;
        deadline_ = Clock::now() + std::chrono::seconds(2);
        drained_ = 0;
        buffer_.clear();
        drain();
    }
    void drain() {
        for (;;) {
            beast::error_code ec;
            const std::size_t n = socket_.read_some(net::buffer(drainBuffer_), ec);
            drained_ += n;
            if (ec == net::error::would_block || ec == net::error::try_again) return waitReadable();
            if (ec || drained_ > (64u << 10)) return close();
        }
    }

    void close() {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    HttpServer::Impl& server_;
    LoopConnections& loop_;
    std::size_t index_ = 0;
    bool registered_ = false;
    State state_ = State::Idle;
    Clock::time_point deadline_{};
    beast::flat_buffer buffer_{16384};
    std::optional<Parser> parser_;
    bool headerChecked_ = false;
    std::string head_;  // the answer being sent: its head and body
    std::string body_;
    std::size_t sent_ = 0;
    bool keepAlive_ = false;
    bool remoteKnown_ = false;
    std::string remoteAddress_;
    int remotePort_ = -1;
    std::size_t drained_ = 0;
    char drainBuffer_[512];
};

}  // namespace

void sweepEvery(net::steady_timer& timer, LoopConnections& loop) {
    timer.expires_after(kSweep);
    timer.async_wait([&timer, &loop](beast::error_code ec) {
        if (ec) return;
        loop.check();
        sweepEvery(timer, loop);
    });
}

void LoopConnections::check() {
    const auto now = Clock::now();
    // Closing only cancels a connection's wait: none leaves this list meanwhile.
    for (std::size_t i = 0; i < open.size(); ++i) open[i]->expireIfDue(now);
}

void HttpServer::Impl::accept() {
    const auto [loop, sweep] = nextLoopOf();
    acceptor.async_accept(*loop, [this, loop, sweep](beast::error_code ec, tcp::socket socket) {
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
            // Started on its own loop, which alone touches it from then on.
            net::post(*loop, [connection = std::make_shared<Connection>(std::move(socket), *this, *sweep)] {
                connection->start();
            });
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
    for (auto& loop : impl_->loops) {
        impl_->sweeps.push_back(std::make_unique<LoopConnections>());
        impl_->sweepTimers.push_back(std::make_unique<net::steady_timer>(*loop));
    }
    impl_->sweeps.push_back(std::make_unique<LoopConnections>());
    impl_->sweepTimers.push_back(std::make_unique<net::steady_timer>(impl_->io));
    for (std::size_t i = 0; i < impl_->sweeps.size(); ++i) sweepEvery(*impl_->sweepTimers[i], *impl_->sweeps[i]);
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
