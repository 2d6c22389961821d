// A worker thread that runs tasks after a delay of real time, in due order
// (tasks due at the same moment run in the order given). The service layers
// use it to answer "like a network": later, and on a thread of their own.
// Destroying the worker drops the tasks that have not run.
//
// The browser build has no threads: there the tasks run from the page's timers
// on the main thread, between frames, with the same order and delays.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace online {

class ServiceWorker {
public:
    ServiceWorker();
    ~ServiceWorker();
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    // Any thread; `seconds` of real time from now (0: as soon as possible).
    void schedule(double seconds, std::function<void()> task);
    // True on the worker thread itself (in the browser: while a task runs).
#ifdef __EMSCRIPTEN__
    bool onWorker() const { return running_; }
#else
    bool onWorker() const { return std::this_thread::get_id() == thread_.get_id(); }
#endif

private:
    using Clock = std::chrono::steady_clock;
#ifdef __EMSCRIPTEN__
    static void fire(void* self);
    void runDue();
    long timer_ = 0;  // the page timer for the earliest task, 0 when none is set
    bool running_ = false;
#else
    void run();
#endif

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t sequence_ = 0;
    bool stopping_ = false;
#ifndef __EMSCRIPTEN__
    std::thread thread_;
#endif
};

}  // namespace online
