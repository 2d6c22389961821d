/*
 * Takes clock, memory and processor readings of the running process and prints them as lines of
 * key and value pairs. FrameTimes samples processCpuNanos as it stores frames, and reportSummary
 * draws its median and p99 from quantile.
 */
#include "frame_report.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

#include <ctime>
#include <fstream>
#include <string>

namespace bench {

std::int64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
        // Drops the rest of the line, so that the next read starts at a key again.
        status.ignore(4096, '\n');
    }
    return 0;
}

std::int64_t processCpuNanos() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto nanos = [](const timeval& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_usec * 1000; };
    return nanos(usage.ru_utime) + nanos(usage.ru_stime);
}

double FrameTimes::quantile(double q) const {
    if (ms_.empty()) return 0;
    std::vector<double> sorted = ms_;
    std::sort(sorted.begin(), sorted.end());
    // Adding 0.5 before the cast rounds to the nearest rank: 400 frames at q 0.99 give 395.01 +
    // 0.5, so index 395.
    const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void reportFirstFrame(std::int64_t nanos) {
    std::printf("first_frame_ns %lld\n", static_cast<long long>(nanos));
    // Output to a pipe is block buffered: without the flush the parent would get this line late.
    std::fflush(stdout);
}

void reportSummary(const FrameTimes& times, std::int64_t rssKiB, double allocsPerFrame) {
    std::printf("frames %zu median_ms %.4f p99_ms %.4f rss_kib %lld allocs_per_frame %.3f cpu_ms_per_frame %.4f\n",
                times.count(), times.quantile(0.5), times.quantile(0.99), static_cast<long long>(rssKiB), allocsPerFrame,
                times.cpuMsPerFrame());
    std::fflush(stdout);
}

}  // namespace bench
