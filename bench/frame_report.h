// What a windowed benchmark child reports to bench/window_bench: when its
// first frame was on screen, how long its frames took, how much memory it
// holds. One line each on standard output, read by the parent.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: comparable between the parent and its child.
std::int64_t monotonicNanos();
// Resident memory of this process (VmRSS), KiB; 0 when unknown.
std::int64_t residentKiB();
// Processor time of the whole process so far (every thread, user and system), nanoseconds.
std::int64_t processCpuNanos();

// Collects the duration of every measured frame (swap to swap), milliseconds,
// and the processor time the process spent over them: on a shared machine
// the wall clock moves with the load (a software rasteriser's threads wait
// for cores), the processor time far less.
class FrameTimes {
public:
    explicit FrameTimes(std::size_t capacity) { ms_.reserve(capacity); }
    void add(double milliseconds) {
        if (ms_.size() >= ms_.capacity()) return;
        const std::int64_t cpu = processCpuNanos();
        if (ms_.empty()) cpuFirst_ = cpu;
        cpuLast_ = cpu;
        ms_.push_back(milliseconds);
    }
    std::size_t count() const { return ms_.size(); }
    // The q-quantile (0..1) of the frames so far; 0 without frames.
    double quantile(double q) const;
    // Processor milliseconds per frame between the first measured frame and the last; 0 without two.
    double cpuMsPerFrame() const {
        return ms_.size() < 2 ? 0 : static_cast<double>(cpuLast_ - cpuFirst_) / 1e6 / static_cast<double>(ms_.size() - 1);
    }

private:
    std::vector<double> ms_;
    std::int64_t cpuFirst_ = 0, cpuLast_ = 0;
};

// "first_frame_ns N": the moment the first frame was swapped.
void reportFirstFrame(std::int64_t nanos);
// "frames N median_ms M p99_ms P rss_kib R allocs_per_frame A cpu_ms_per_frame C" (A < 0: not counted).
void reportSummary(const FrameTimes& times, std::int64_t rssKiB, double allocsPerFrame);

}  // namespace bench
