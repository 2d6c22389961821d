// A worker thread that runs tasks after a delay of real time, in due order
// (tasks due at the same moment run in the order given). The service layers
// use it to answer "like a network": later, and on a thread of their own.
// Destroying the worker drops the tasks that have not run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {

class ServiceWorker {
public:
    ServiceWorker();
    ~ServiceWorker();
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    // Any thread; `seconds` of real time from now (0: as soon as possible).
    void schedule(double seconds, std::function<void()> task);
    // True on the worker thread itself.
    bool onWorker() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    using Clock = std::chrono::steady_clock;
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace engine
