/*
 * Limits requests with a token bucket per key: a new key starts with a full burst, and each
 * allowed request takes one token. A rate of zero or less allows everything.
 */
#include <algorithm>
#include <service/rate_limiter.hpp>

namespace service {

bool RateLimiter::allow(std::string_view key, Clock::time_point now) {
    if (perSecond_ <= 0) return true;
    return shards_.with(key, [&](Shard& shard) { return take(shard, key, now); });
}

bool RateLimiter::take(Shard& shard, std::string_view key, Clock::time_point now) {
    const double burst = burst_;
    if (now - shard.lastSweep > std::chrono::seconds(10)) {
        // A bucket untouched for burst/perSecond seconds is full again: forget it.
        std::erase_if(shard.buckets, [&](const auto& item) {
            return std::chrono::duration<double>(now - item.second.updated).count() * perSecond_ >= burst;
        });
        shard.lastSweep = now;
    }
    auto [it, fresh] = shard.buckets.try_emplace(std::string(key), Bucket{burst, now});
    Bucket& bucket = it->second;
    if (!fresh) {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        // At 5 per second, 0.5 tokens after 0.2 s become 1.5: one request passes and 0.5 stays. A
        // `now` older than the last update adds nothing.
        bucket.tokens = std::min(burst, bucket.tokens + std::max(0.0, elapsed) * perSecond_);
        bucket.updated = std::max(bucket.updated, now);
    }
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

}  // namespace service
