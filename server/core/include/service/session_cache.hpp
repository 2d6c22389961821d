#pragma once
// Recently seen sessions (token hash -> player), so a busy player's writes
// skip one store read each. A session never changes once made, so an entry
// can only be stale by having expired; entries live `ttl` and the cache holds
// at most about `capacity` of them. Thread-safe.

#include <chrono>
#include <optional>
#include <service/sharded.hpp>
#include <service/store.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

namespace service {

class SessionCache {
public:
    using Clock = std::chrono::steady_clock;

    explicit SessionCache(std::size_t capacity = 100000, Clock::duration ttl = std::chrono::minutes(5))
        : perShard_(capacity / kShards + 1), ttl_(ttl) {}

    std::optional<PlayerRecord> find(std::string_view tokenHash, Clock::time_point now = Clock::now());
    void remember(std::string_view tokenHash, const PlayerRecord& player, Clock::time_point now = Clock::now());

private:
    struct Entry {
        PlayerRecord player;
        Clock::time_point expires;
    };
    using Shard = std::unordered_map<std::string, Entry>;
    static constexpr std::size_t kShards = Sharded<Shard>::kShards;

    std::size_t perShard_;
    Clock::duration ttl_;
    Sharded<Shard> shards_;
};

}  // namespace service
