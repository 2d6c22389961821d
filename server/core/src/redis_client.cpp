#include <service/redis_client.hpp>

#include <hiredis/hiredis.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "one_shot_signal.hpp"

namespace service {
namespace {

constexpr int kSlots = 16384;
constexpr int kMaxRedirects = 5;

std::optional<RedisEndpoint> parseEndpoint(std::string_view text, std::string_view defaultHost = {}) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    RedisEndpoint endpoint{std::string(text.substr(0, colon)), 0};
    if (endpoint.host.empty()) endpoint.host = defaultHost;
    const auto port = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
    if (ec != std::errc() || end != port.data() + port.size() || endpoint.port < 1 || endpoint.port > 65535 ||
        endpoint.host.empty())
        return std::nullopt;
    return endpoint;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<RedisEndpoint> parseRedisEndpoints(std::string_view list) {
    std::vector<RedisEndpoint> endpoints;
    if (!list.empty() && list.back() == ',') return {};
    while (!list.empty()) {
        const auto comma = list.find(',');
        auto endpoint = parseEndpoint(list.substr(0, comma));
        if (!endpoint) return {};
        endpoints.push_back(*endpoint);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return endpoints;
}

int redisKeySlot(std::string_view key) {
    const auto open = key.find('{');
    if (open != std::string_view::npos) {
        const auto close = key.find('}', open + 1);
        if (close != std::string_view::npos && close > open + 1) key = key.substr(open + 1, close - open - 1);
    }
    // CRC16/XMODEM a byte at a time (every request routes a key or two).
    static constexpr auto kTable = [] {
        std::array<std::uint16_t, 256> table{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            auto crc = static_cast<std::uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            table[byte] = crc;
        }
        return table;
    }();
    std::uint16_t crc = 0;
    for (char c : key)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ static_cast<std::uint8_t>(c)) & 0xFF]);
    return crc % kSlots;
}

namespace {

enum class Parsed { Whole, Partial, Bad };
constexpr int kMaxReplyDepth = 16;

bool parseInteger(std::string_view text, std::int64_t& n) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads one whole reply of the protocol (RESP2) from `in` at `pos` into
// `out`, moving `pos` past it; Partial when `in` does not hold all of it yet
// (`out` is then to be thrown away and the reply read again with more bytes).
Parsed parseReply(std::string_view in, std::size_t& pos, RedisValue& out, int depth) {
    if (pos >= in.size()) return Parsed::Partial;
    const auto eol = in.find('\n', pos + 1);
    if (eol == std::string_view::npos) return Parsed::Partial;
    if (in[eol - 1] != '\r') return Parsed::Bad;
    const char type = in[pos];
    const std::string_view line = in.substr(pos + 1, eol - 1 - (pos + 1));
    std::size_t next = eol + 1;
    std::int64_t n = 0;
    switch (type) {
        case '+':
        case '-':
            out.type = type == '+' ? RedisValue::Type::Status : RedisValue::Type::Error;
            out.text.assign(line);
            pos = next;
            return Parsed::Whole;
        case ':':
            if (!parseInteger(line, n)) return Parsed::Bad;
            out.type = RedisValue::Type::Integer;
            out.integer = n;
            pos = next;
            return Parsed::Whole;
        case '$': {
            if (!parseInteger(line, n) || n < -1) return Parsed::Bad;
            if (n == -1) {
                out.type = RedisValue::Type::Nil;
                pos = next;
                return Parsed::Whole;
            }
            const auto length = static_cast<std::size_t>(n);
            if (in.size() - next < length + 2) return Parsed::Partial;
            if (in[next + length] != '\r' || in[next + length + 1] != '\n') return Parsed::Bad;
            out.type = RedisValue::Type::String;
            out.text.assign(in.substr(next, length));
            pos = next + length + 2;
            return Parsed::Whole;
        }
        case '*': {
            if (!parseInteger(line, n) || n < -1 || depth >= kMaxReplyDepth) return Parsed::Bad;
            if (n == -1) {
                out.type = RedisValue::Type::Nil;
                pos = next;
                return Parsed::Whole;
            }
            // Each element takes at least three bytes: a count past what has
            // arrived is sized as the elements come, not from the header.
            if (static_cast<std::size_t>(n) > (in.size() - next) / 3) return Parsed::Partial;
            out.type = RedisValue::Type::Array;
            out.elements.resize(static_cast<std::size_t>(n));
            for (auto& element : out.elements)
                if (const Parsed p = parseReply(in, next, element, depth + 1); p != Parsed::Whole) return p;
            pos = next;
            return Parsed::Whole;
        }
        default:
            return Parsed::Bad;
    }
}

// One connection to a Redis server, shared by every thread: requests are
// written back to back as they come (whoever finds the socket free writes all
// that has queued meanwhile), and a reader thread hands the replies to their
// requests in the order they were sent. Redis then reads many commands at a
// time and answers them in one write, instead of a read and a write for each
// request on a connection of its own.
struct Link {
    struct Pending {
        std::size_t expected = 0;
        bool skipFirst = false;  // the reply to ASKING
        std::size_t seen = 0;
        std::vector<RedisValue> values;
        bool failed = false;
        std::string why;
        OneShotSignal done;  // raised by the reader thread, or by fail()
    };

    redisContext* ctx = nullptr;  // the connection; only its socket is used
    std::mutex mutex;             // guards everything below
    std::string out;              // encoded requests not yet written
    bool flushing = false;        // a thread is writing; it also writes what queues meanwhile
    std::deque<std::shared_ptr<Pending>> waiting;  // sent or queued, in order
    bool broken = false;
    std::string why;
    std::atomic<bool> ended{false};  // the reader thread has returned
    std::string in;                  // bytes read and not yet made into replies (the reader thread's)
    std::thread reader;

    explicit Link(redisContext* connected) : ctx(connected) {
        reader = std::thread([this] { readReplies(); });
    }
    ~Link() {
        fail("redis: connection closed");
        if (reader.joinable()) reader.join();
        redisFree(ctx);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool usable() {
        std::lock_guard lock(mutex);
        return !broken;
    }

    // Fails every request waiting for an answer and shuts the socket, which
    // ends the reader thread. The first reason given is kept.
    void fail(const std::string& reason) {
        std::deque<std::shared_ptr<Pending>> lost;
        {
            std::lock_guard lock(mutex);
            if (!broken) {
                broken = true;
                why = reason;
                ::shutdown(ctx->fd, SHUT_RDWR);
            }
            lost.swap(waiting);
            out.clear();
        }
        for (auto& p : lost) {
            p->failed = true;
            p->why = why;
            p->done.raise();
        }
    }

    // Queues an encoded request and writes the queue unless another thread
    // is writing it. Returns null when the link is broken already.
    std::shared_ptr<Pending> send(std::string_view bytes, std::size_t expected, bool skipFirst) {
        auto pending = std::make_shared<Pending>();
        pending->expected = expected;
        pending->skipFirst = skipFirst;
        pending->values.reserve(expected);
        std::string chunk;
        {
            std::lock_guard lock(mutex);
            if (broken) return nullptr;
            waiting.push_back(pending);
            out.append(bytes);
            if (flushing) return pending;
            flushing = true;
            chunk.swap(out);
        }
        for (;;) {
            std::size_t written = 0;
            while (written < chunk.size()) {
                const ssize_t n = ::send(ctx->fd, chunk.data() + written, chunk.size() - written, MSG_NOSIGNAL);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                {
                    std::lock_guard lock(mutex);
                    flushing = false;
                }
                fail(std::string("redis: write failed: ") +
                     (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "timeout" : std::strerror(errno)));
                return pending;
            }
            chunk.clear();
            std::lock_guard lock(mutex);
            if (out.empty() || broken) {
                flushing = false;
                return pending;
            }
            chunk.swap(out);
        }
    }

    void readReplies() {
        char buffer[64 * 1024];
        std::string reason;
        for (;;) {
            const ssize_t n = ::recv(ctx->fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Idle past the socket's timeout: that is no fault of an idle link.
                std::lock_guard lock(mutex);
                if (broken) break;
                continue;
            }
            if (n <= 0) {
                reason = n == 0 ? "redis: server closed the connection" : std::string("redis: ") + std::strerror(errno);
                break;
            }
            in.append(buffer, static_cast<std::size_t>(n));
            if (!deliver(reason)) break;
        }
        fail(reason.empty() ? "redis: connection closed" : reason);
        ended = true;
    }

    // Hands every whole reply read so far to its request; false on a broken stream.
    bool deliver(std::string& reason) {
        std::size_t pos = 0;
        for (;;) {
            RedisValue value;
            std::size_t at = pos;
            const Parsed parsed = parseReply(in, at, value, 0);
            if (parsed == Parsed::Bad) {
                reason = "redis: unreadable reply";
                return false;
            }
            if (parsed == Parsed::Partial) break;
            pos = at;
            std::shared_ptr<Pending> front;
            {
                std::lock_guard lock(mutex);
                if (!waiting.empty()) front = waiting.front();
            }
            if (!front) {
                reason = "redis: a reply nobody asked for";
                return false;
            }
            if (!(front->skipFirst && front->seen == 0)) front->values.push_back(std::move(value));
            if (++front->seen == front->expected + (front->skipFirst ? 1 : 0)) {
                {
                    std::lock_guard lock(mutex);
                    if (waiting.empty() || waiting.front() != front) continue;  // failed meanwhile
                    waiting.pop_front();
                }
                front->done.raise();
            }
        }
        in.erase(0, pos);
        return true;
    }
};

// Appends a command in the protocol's request form.
void appendCount(std::string& out, char mark, std::size_t n) {
    char digits[24];
    digits[0] = mark;
    auto [end, ec] = std::to_chars(digits + 1, digits + sizeof digits - 2, n);
    (void)ec;
    *end++ = '\r';
    *end++ = '\n';
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void encode(std::string& out, const RedisClient::Command& command) {
    appendCount(out, '*', command.size());
    for (const auto& arg : command) {
        appendCount(out, '$', arg.size());
        out += arg;
        out += "\r\n";
    }
}

}  // namespace

// One Redis server and the link to it.
struct RedisClient::Node {
    RedisEndpoint endpoint;
    std::string address;
    std::mutex mutex;  // guards link and retired
    std::shared_ptr<Link> link;
    std::vector<std::shared_ptr<Link>> retired;  // broken, their reader threads ending
};

struct RedisClient::Topology {
    bool known = false;
    bool cluster = false;
    bool stale = false;           // the slot map may be out of date: reload before the next use
    std::string single;           // the server, outside cluster mode
    std::vector<std::string> slots = std::vector<std::string>(kSlots);  // owner address per slot
};

RedisClient::RedisClient(RedisClientDesc desc) : desc_(std::move(desc)), topology_(std::make_unique<Topology>()) {}
RedisClient::~RedisClient() = default;

RedisClient::Node& RedisClient::node(const std::string& address) {
    {
        std::shared_lock shared(nodesMutex_);
        for (auto& n : nodes_)
            if (n->address == address) return *n;
    }
    std::lock_guard lock(nodesMutex_);
    for (auto& n : nodes_)
        if (n->address == address) return *n;
    auto endpoint = parseEndpoint(address);
    if (!endpoint) throw StoreUnavailable("redis: bad node address '" + address + "'");
    auto n = std::make_unique<Node>();
    n->endpoint = *endpoint;
    n->address = address;
    nodes_.push_back(std::move(n));
    return *nodes_.back();
}

std::vector<RedisValue> RedisClient::exchange(const std::string& address, const std::vector<Command>& commands,
                                              bool asking) {
    Node& n = node(address);
    std::string bytes;
    if (asking) encode(bytes, {"ASKING"});
    for (const auto& command : commands) encode(bytes, command);
    const auto timeout = std::chrono::milliseconds(desc_.timeoutMs);
    for (int attempt = 0;; ++attempt) {
        std::shared_ptr<Link> link;
        bool fresh = false;
        {
            std::lock_guard lock(n.mutex);
            if (n.link && !n.link->usable()) {
                n.retired.push_back(std::move(n.link));
                n.link.reset();
            }
            std::erase_if(n.retired, [](const auto& old) { return old->ended.load(); });
            if (!n.link) {
                // Made under the node's lock: threads that find no link wait for this one.
                const timeval limit{desc_.timeoutMs / 1000, (desc_.timeoutMs % 1000) * 1000};
                redisContext* ctx = redisConnectWithTimeout(n.endpoint.host.c_str(), n.endpoint.port, limit);
                if (!ctx || ctx->err) {
                    const std::string why = ctx ? ctx->errstr : "out of memory";
                    if (ctx) redisFree(ctx);
                    throw StoreUnavailable("redis " + address + ": " + why);
                }
                redisSetTimeout(ctx, limit);  // bounds a write; the reader waits out idle spells
                n.link = std::make_shared<Link>(ctx);
                fresh = true;
            }
            link = n.link;
        }
        std::string why;
        if (auto pending = link->send(bytes, commands.size(), asking)) {
            if (!pending->done.waitFor(timeout)) {
                link->fail("redis: no answer in " + std::to_string(desc_.timeoutMs) + " ms");
                pending->done.wait();  // raised by fail(), or by the reply that came just in time
            }
            if (!pending->failed) return std::move(pending->values);
            why = pending->why;
        } else {
            why = "redis: connection lost";
        }
        // A link may have died with a restarted server: try once on a fresh one.
        connectionLost_ = true;
        if (fresh || attempt > 0) throw StoreUnavailable("redis " + address + ": " + why);
    }
}

void RedisClient::loadTopology() {
    std::vector<std::string> candidates;
    for (const auto& seed : desc_.seeds) candidates.push_back(seed.address());
    if (topology_->known && topology_->cluster)
        for (const auto& owner : topology_->slots)
            if (!owner.empty() && std::find(candidates.begin(), candidates.end(), owner) == candidates.end())
                candidates.push_back(owner);
    std::string lastError = "no seed";
    for (const auto& address : candidates) {
        try {
            auto info = exchange(address, {{"INFO", "cluster"}}, false).at(0);
            const bool cluster = info.type == RedisValue::Type::String &&
                                 info.text.find("cluster_enabled:1") != std::string::npos;
            if (!cluster) {
                topology_->single = address;
                topology_->cluster = false;
                topology_->known = true;
                topology_->stale = false;
                return;
            }
            auto map = exchange(address, {{"CLUSTER", "SLOTS"}}, false).at(0);
            if (map.type != RedisValue::Type::Array) {
                lastError = address + ": CLUSTER SLOTS: " + map.text;
                continue;
            }
            const std::string seedHost = parseEndpoint(address)->host;
            std::vector<std::string> slots(kSlots);
            for (const auto& range : map.elements) {
                if (range.elements.size() < 3 || range.elements[2].elements.size() < 2) continue;
                const auto& primary = range.elements[2];
                std::string host = primary.elements[0].text.empty() ? seedHost : primary.elements[0].text;
                const std::string owner = host + ":" + std::to_string(primary.elements[1].integer);
                for (auto s = range.elements[0].integer; s <= range.elements[1].integer && s < kSlots; ++s)
                    slots[static_cast<std::size_t>(s)] = owner;
            }
            topology_->slots = std::move(slots);
            topology_->cluster = true;
            topology_->known = true;
            topology_->stale = false;
            return;
        } catch (const StoreUnavailable& e) {
            lastError = e.what();
        }
    }
    if (!topology_->known) throw StoreUnavailable(lastError);
    topology_->stale = false;  // keep the old map; the next failure will retry
}

std::string RedisClient::route(int slot) {
    if (!connectionLost_.load(std::memory_order_relaxed)) {
        // The common case: the map is known and fresh.
        std::shared_lock shared(mutex_);
        if (topology_->known && !topology_->stale) {
            if (!topology_->cluster) return topology_->single;
            if (slot >= 0 && !topology_->slots[static_cast<std::size_t>(slot)].empty())
                return topology_->slots[static_cast<std::size_t>(slot)];
        }
    }
    std::lock_guard lock(mutex_);
    // A lost node in a cluster may mean a failover: read the slot map again.
    if (connectionLost_.exchange(false) && topology_->cluster) topology_->stale = true;
    if (!topology_->known || topology_->stale) loadTopology();
    if (!topology_->cluster) return topology_->single;
    if (slot >= 0 && !topology_->slots[static_cast<std::size_t>(slot)].empty())
        return topology_->slots[static_cast<std::size_t>(slot)];
    for (const auto& owner : topology_->slots)
        if (!owner.empty()) return owner;
    throw StoreUnavailable("redis: the cluster serves no slots");
}

bool RedisClient::clusterMode() {
    {
        std::shared_lock shared(mutex_);
        if (topology_->known) return topology_->cluster;
    }
    std::lock_guard lock(mutex_);
    if (!topology_->known) loadTopology();
    return topology_->cluster;
}

std::vector<int> RedisClient::slotPerNode() {
    std::lock_guard lock(mutex_);
    if (connectionLost_.exchange(false) && topology_->cluster) topology_->stale = true;
    if (!topology_->known || topology_->stale) loadTopology();
    if (!topology_->cluster) return {0};
    std::vector<int> slots;
    std::vector<std::string> seen;
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string& owner = topology_->slots[static_cast<std::size_t>(slot)];
        if (owner.empty() || std::find(seen.begin(), seen.end(), owner) != seen.end()) continue;
        seen.push_back(owner);
        slots.push_back(slot);
    }
    return slots;
}

std::vector<RedisValue> RedisClient::pipeline(std::string_view key, const std::vector<Command>& commands) {
    const int slot = key.empty() ? -1 : redisKeySlot(key);
    std::string address = route(slot);
    bool asking = false;
    for (int redirect = 0; redirect <= kMaxRedirects; ++redirect) {
        auto values = exchange(address, commands, asking);
        const RedisValue* redirection = nullptr;
        for (const auto& v : values)
            if (v.isError() &&
                (startsWith(v.text, "MOVED ") || startsWith(v.text, "ASK ") || startsWith(v.text, "TRYAGAIN") ||
                 startsWith(v.text, "CLUSTERDOWN"))) {
                redirection = &v;
                break;
            }
        if (!redirection) return values;
        const std::string& text = redirection->text;
        if (startsWith(text, "TRYAGAIN") || startsWith(text, "CLUSTERDOWN")) {
            // A slot in migration or a cluster electing a primary: short waits, then give up.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * (redirect + 1)));
            asking = false;
            continue;
        }
        // "MOVED 3999 127.0.0.1:6381" or "ASK 3999 127.0.0.1:6381"
        const auto target = text.substr(text.rfind(' ') + 1);
        auto endpoint = parseEndpoint(target, parseEndpoint(address)->host);
        if (!endpoint) throw StoreUnavailable("redis: unreadable redirection '" + text + "'");
        asking = startsWith(text, "ASK ");
        if (!asking) {
            std::lock_guard lock(mutex_);
            if (slot >= 0) topology_->slots[static_cast<std::size_t>(slot)] = endpoint->address();
            topology_->stale = true;  // more slots probably moved with this one
        }
        address = endpoint->address();
    }
    throw StoreUnavailable("redis: too many redirections for key '" + std::string(key) + "'");
}

RedisValue RedisClient::run(std::string_view key, const Command& command) { return pipeline(key, {command}).at(0); }

}  // namespace service
