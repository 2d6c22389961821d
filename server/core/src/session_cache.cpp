#include <service/session_cache.hpp>

#include <functional>

namespace service {

SessionCache::Shard& SessionCache::shardOf(std::string_view tokenHash) {
    return shards_[std::hash<std::string_view>{}(tokenHash) % kShards];
}

std::optional<PlayerRecord> SessionCache::find(std::string_view tokenHash, Clock::time_point now) {
    Shard& shard = shardOf(tokenHash);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(std::string(tokenHash));
    if (it == shard.entries.end()) return std::nullopt;
    if (it->second.expires <= now) {
        shard.entries.erase(it);
        return std::nullopt;
    }
    return it->second.player;
}

void SessionCache::remember(std::string_view tokenHash, const PlayerRecord& player, Clock::time_point now) {
    Shard& shard = shardOf(tokenHash);
    std::lock_guard lock(shard.mutex);
    if (shard.entries.size() >= perShard_) {
        std::erase_if(shard.entries, [&](const auto& item) { return item.second.expires <= now; });
        if (shard.entries.size() >= perShard_) shard.entries.clear();  // all fresh: start over rather than grow
    }
    shard.entries.insert_or_assign(std::string(tokenHash), Entry{player, now + ttl_});
}

}  // namespace service
