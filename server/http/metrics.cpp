/*
 * Counts requests by route and status, with their times in a histogram, and renders the totals as
 * Prometheus text. The constructor fixes the set of routes; after that record() changes only
 * atomic counters, so serving threads need no lock and render() may run beside them. The counters
 * are read one by one, so a page rendered under load is not a snapshot of a single instant.
 */
#include "metrics.hpp"

#include <cstdio>

namespace server {

Metrics::Metrics(std::vector<std::string> routes, const service::ServiceCounters* service,
                 std::function<std::size_t()> openConnections)
    : service_(service), openConnections_(std::move(openConnections)) {
    // Must stay the last entry: indexOf() returns the last place for a name it does not know.
    routes.emplace_back("other");
    for (auto& name : routes) {
        auto route = std::make_unique<Route>();
        route->name = std::move(name);
        route->statuses = std::make_unique<std::atomic<std::uint64_t>[]>(kStatuses);
        routes_.push_back(std::move(route));
    }
}

std::size_t Metrics::indexOf(std::string_view route) const {
    // Stops one short of the end, since the last entry is the answer when nothing matches. "other"
    // itself gets there the same way.
    for (std::size_t i = 0; i + 1 < routes_.size(); ++i)
        if (routes_[i]->name == route) return i;
    return routes_.size() - 1;
}

void Metrics::record(std::string_view route, int status, std::chrono::nanoseconds latency) {
    Route& r = *routes_[indexOf(route)];
    // A status below 100 or past the table goes to slot 0, so a strange value is still counted,
    // under status="0", and cannot index outside the array.
    r.statuses[status >= 100 && status < kStatuses ? status : 0].fetch_add(1, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(latency).count();
    // Finds the first bound that is not below the time, so a time equal to a bound belongs to it,
    // as "le" requires. A time above every bound ends at kBuckets.size(), the extra slot behind
    // +Inf.
    std::size_t bucket = 0;
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
    r.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    // A negative time adds nothing, as the cast to unsigned would turn it into a huge sum.
    r.nanoseconds.fetch_add(static_cast<std::uint64_t>(latency.count() > 0 ? latency.count() : 0),
                            std::memory_order_relaxed);
}

namespace {

void line(std::string& out, const char* format, auto... values) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    // snprintf returns the length the whole text needed, not what it wrote: for 300 characters
    // only the 255 that fit are appended, and a negative result appends nothing.
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// Returns unsigned long long to match %llu, since uint64_t is a different type on some platforms.
unsigned long long load(const std::atomic<std::uint64_t>& value) { return value.load(std::memory_order_relaxed); }

}  // namespace

std::string Metrics::render() const {
    std::string out;
    out += "# HELP zigzag_requests_total HTTP requests answered, by route and status.\n";
    out += "# TYPE zigzag_requests_total counter\n";
    for (const auto& route : routes_)
        for (int status = 0; status < kStatuses; ++status)
            if (const auto n = load(route->statuses[status]))
                line(out, "zigzag_requests_total{route=\"%s\",status=\"%d\"} %llu\n", route->name.c_str(), status, n);

    out += "# HELP zigzag_request_duration_seconds Time from a whole request to its answer, by route.\n";
    out += "# TYPE zigzag_request_duration_seconds histogram\n";
    for (const auto& route : routes_) {
        unsigned long long count = 0;
        for (const auto& bucket : route->buckets) count += load(bucket);
        // A route without requests is left out, as are statuses with a zero count above.
        if (count == 0) continue;
        unsigned long long cumulative = 0;
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            // record() adds to one slot only, while the format wants running totals: slots of 3, 2
            // and 1 are written as 3, 5 and 6.
            cumulative += load(route->buckets[i]);
            line(out, "zigzag_request_duration_seconds_bucket{route=\"%s\",le=\"%g\"} %llu\n", route->name.c_str(),
                 kBuckets[i], cumulative);
        }
        line(out, "zigzag_request_duration_seconds_bucket{route=\"%s\",le=\"+Inf\"} %llu\n", route->name.c_str(), count);
        line(out, "zigzag_request_duration_seconds_sum{route=\"%s\"} %.9f\n", route->name.c_str(),
             static_cast<double>(load(route->nanoseconds)) / 1e9);
        line(out, "zigzag_request_duration_seconds_count{route=\"%s\"} %llu\n", route->name.c_str(), count);
    }

    // Without a service these counters are left out, as the gauge below is without its callback.
    if (service_) {
        out += "# HELP zigzag_store_errors_total Calls the store could not serve (answered 503).\n";
        out += "# TYPE zigzag_store_errors_total counter\n";
        line(out, "zigzag_store_errors_total %llu\n", load(service_->storeErrors));
        out += "# HELP zigzag_rate_limited_total Requests a limit turned away (answered 429), by limit.\n";
        out += "# TYPE zigzag_rate_limited_total counter\n";
        line(out, "zigzag_rate_limited_total{limit=\"writes\"} %llu\n", load(service_->limitedWrites));
        line(out, "zigzag_rate_limited_total{limit=\"accounts\"} %llu\n", load(service_->limitedAccounts));
        line(out, "zigzag_rate_limited_total{limit=\"ad_events\"} %llu\n", load(service_->limitedAdEvents));
        out += "# HELP zigzag_implausible_total Scores and progress beyond what the account's age allows (422).\n";
        out += "# TYPE zigzag_implausible_total counter\n";
        line(out, "zigzag_implausible_total %llu\n", load(service_->implausible));
    }
    if (openConnections_) {
        out += "# HELP zigzag_open_connections Client connections open now.\n";
        out += "# TYPE zigzag_open_connections gauge\n";
        line(out, "zigzag_open_connections %llu\n", static_cast<unsigned long long>(openConnections_()));
    }
    return out;
}

}  // namespace server
