#pragma once
// A small synchronous Redis client over hiredis, for one server or a Redis
// Cluster. In cluster mode it routes each command by the hash slot of its key
// (honouring {hash tags}), keeps the cluster's slot map, follows MOVED (and
// refreshes the map) and ASK (sending ASKING first). Whether the seeds form a
// cluster is found out on first contact, so the client may be made before
// Redis is up. Thread-safe: every thread shares one connection per node, on
// which requests are pipelined (see Link in redis_client.cpp); a caller waits
// for its own replies at most timeoutMs.
//
// Any failure to reach a node throws StoreUnavailable; error replies come
// back as RedisValue::Error.

#include <service/store.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace service {

struct RedisValue {
    enum class Type { Nil, Integer, String, Status, Error, Array };
    Type type = Type::Nil;
    std::int64_t integer = 0;
    std::string text;  // String, Status and Error
    std::vector<RedisValue> elements;

    bool isError() const { return type == Type::Error; }
};

struct RedisEndpoint {
    std::string host;
    int port = 6379;
    std::string address() const { return host + ":" + std::to_string(port); }
};

// "HOST:PORT[,HOST:PORT...]"; empty on a malformed list.
std::vector<RedisEndpoint> parseRedisEndpoints(std::string_view list);

// The cluster hash slot of a key (CRC16/XMODEM of its hash tag, mod 16384).
int redisKeySlot(std::string_view key);

struct RedisClientDesc {
    std::vector<RedisEndpoint> seeds;
    int timeoutMs = 1000;  // connect and per-command
};

class RedisClient {
public:
    using Command = std::vector<std::string>;

    explicit RedisClient(RedisClientDesc desc);
    ~RedisClient();

    // Runs one command on the node that owns `key` (any node when `key` is empty).
    RedisValue run(std::string_view key, const Command& command);
    // Sends the commands in one round trip to the node owning `key`; all keys
    // the commands touch must share its slot. Replies in order.
    std::vector<RedisValue> pipeline(std::string_view key, const std::vector<Command>& commands);
    // True once the seeds were reached and found to be a cluster.
    bool clusterMode();
    // One slot served by each primary of the cluster ({0} outside a cluster).
    std::vector<int> slotPerNode();

private:
    struct Node;
    struct Topology;
    Node& node(const std::string& address);
    // The address serving `slot`, discovering the topology when unknown.
    std::string route(int slot);
    void loadTopology();
    std::vector<RedisValue> exchange(const std::string& address, const std::vector<Command>& commands, bool asking);

    RedisClientDesc desc_;
    std::shared_mutex nodesMutex_;  // guards nodes_ (nodes are added, never removed)
    std::vector<std::unique_ptr<Node>> nodes_;
    // Guards topology_: shared while a command only reads its route,
    // exclusive to load or change the map.
    std::shared_mutex mutex_;
    std::unique_ptr<Topology> topology_;
    std::atomic<bool> connectionLost_{false};
};

}  // namespace service
