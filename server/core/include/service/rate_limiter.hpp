#pragma once
// Per-key token buckets: each key may make `perSecond` writes a second on
// average, with bursts of the same size. Thread-safe; memory is bounded by
// dropping buckets that have refilled completely.

#include <algorithm>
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

    // perSecond <= 0 turns limiting off; the burst defaults to one second's worth (at least 1).
    explicit RateLimiter(double perSecond, double burst = 0)
        : perSecond_(perSecond), burst_(burst > 0 ? burst : std::max(1.0, perSecond)) {}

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
    double burst_;
    Sharded<Shard> shards_;
};

}  // namespace service
