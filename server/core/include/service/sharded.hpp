#pragma once
// Sixteen values of T, each behind its own mutex, chosen by the hash of a
// key: threads that work on different keys rarely wait for each other. The
// rate limiter's buckets and the session cache are each one of these.
// Thread-safe.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>

namespace service {

template <class T>
class Sharded {
public:
    static constexpr std::size_t kShards = 16;

    // Runs `fn(shard)` on the shard of `key`, under that shard's lock.
    template <class Fn>
    decltype(auto) with(std::string_view key, Fn&& fn) {
        Slot& slot = slots_[std::hash<std::string_view>{}(key) % kShards];
        std::lock_guard lock(slot.mutex);
        return std::forward<Fn>(fn)(slot.value);
    }

private:
    struct Slot {
        std::mutex mutex;
        T value{};
    };
    Slot slots_[kShards];
};

}  // namespace service
