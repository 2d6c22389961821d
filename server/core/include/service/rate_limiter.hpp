#pragma once
// Per-key token buckets: each key may make `perSecond` writes a second on
// average, with bursts of the same size. Thread-safe; memory is bounded by
// dropping buckets that have refilled completely.

#include <chrono>
#include <cstddef>
#include <service/sharded.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

namespace service {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // perSecond <= 0 turns limiting off.
    explicit RateLimiter(double perSecond) : perSecond_(perSecond) {}

    // True when the key may write now (and takes one token for it).
    bool allow(std::string_view key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    struct Shard {
        std::unordered_map<std::string, Bucket> buckets;
        Clock::time_point lastSweep{};
    };

    // Under the shard's lock.
    bool take(Shard& shard, std::string_view key, Clock::time_point now);

    double perSecond_;
    Sharded<Shard> shards_;
};

}  // namespace service
