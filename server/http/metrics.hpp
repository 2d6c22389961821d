#pragma once
// What the server counts for its operators, served at /metrics in the
// Prometheus text format: requests by route and status, a latency histogram
// per route, the store's errors, the requests each limit turned away, and the
// connections open. Counting is a few relaxed atomic additions per request.

#include <service/service.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Metrics {
public:
    // `routes` are the names requests are counted under (the route table's,
    // plus the server's own such as "web" and "metrics"); any other name is
    // counted as "other". `openConnections` may be empty.
    Metrics(std::vector<std::string> routes, const service::ServiceCounters* service,
            std::function<std::size_t()> openConnections = nullptr);

    void record(std::string_view route, int status, std::chrono::nanoseconds latency);
    // The text exposition (text/plain; version=0.0.4).
    std::string render() const;

    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

private:
    static constexpr int kStatuses = 600;  // 100..599 are counted by code; others as 0
    struct Route {
        std::string name;
        std::unique_ptr<std::atomic<std::uint64_t>[]> statuses;  // by code
        std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};  // the last is +Inf
        std::atomic<std::uint64_t> nanoseconds{0};
    };
    std::size_t indexOf(std::string_view route) const;

    std::vector<std::unique_ptr<Route>> routes_;  // the last is "other"
    const service::ServiceCounters* service_;
    std::function<std::size_t()> openConnections_;
};

}  // namespace server
