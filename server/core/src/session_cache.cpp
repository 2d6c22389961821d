/*
 * Keeps player records by token hash for a limited time, in shards; lapsed entries go when looked
 * up, or when a write finds their shard full.
 */
#include <service/session_cache.hpp>

namespace service {

std::optional<PlayerRecord> SessionCache::find(std::string_view tokenHash, Clock::time_point now) {
    return shards_.with(tokenHash, [&](Shard& entries) -> std::optional<PlayerRecord> {
        auto it = entries.find(std::string(tokenHash));
        if (it == entries.end()) return std::nullopt;
        // Expiry is exclusive: stored at 100 s with a ttl of 30 s, an entry is last served just
        // before 130 s.
        if (it->second.expires <= now) {
            entries.erase(it);
            return std::nullopt;
        }
        return it->second.player;
    });
}

void SessionCache::remember(std::string_view tokenHash, const PlayerRecord& player, Clock::time_point now) {
    shards_.with(tokenHash, [&](Shard& entries) {
        // Runs before the key is looked for, so even renewing a present entry can sweep or empty a
        // full shard.
        if (entries.size() >= perShard_) {
            std::erase_if(entries, [&](const auto& item) { return item.second.expires <= now; });
            if (entries.size() >= perShard_) entries.clear();  // all fresh: start over rather than grow
        }
        entries.insert_or_assign(std::string(tokenHash), Entry{player, now + ttl_});
    });
}

}  // namespace service
