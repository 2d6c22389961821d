// Runs tasks after a delay of real time, in due order (tasks due at the same
// moment run in the order given), off the caller's stack. The service layers
// use it to answer "like a network": later, and on a thread of their own.
// Destroying the worker drops the tasks that have not run.
//
// Desktop: one worker thread. Browser (no threads): the page's event loop,
// between frames, on the main thread.
#pragma once

#include <functional>
#include <memory>

namespace engine {

class ServiceWorker {
public:
    ServiceWorker();
    ~ServiceWorker();
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    // Any thread; `seconds` of real time from now (0: as soon as possible).
    void schedule(double seconds, std::function<void()> task);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
