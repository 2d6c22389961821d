/*
 * Runs tasks on one background thread, none before its due time. schedule files a task under the
 * lock and wakes the thread, which otherwise sleeps until the earliest one is due. Tasks run one
 * after another with the lock released, so a task may call schedule itself. Destruction lets a
 * running task finish and drops the rest unrun.
 */
#include "engine/services/service_worker.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {

struct ServiceWorker::Impl {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::condition_variable wake;
    // Ordered by due time, then by sequence number, so tasks due at the same instant run in the
    // order they were scheduled.
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks;
    std::uint64_t sequence = 0;
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (tasks.empty()) {
                wake.wait(lock);
                continue;
            }
            auto first = tasks.begin();
            if (first->first.first > Clock::now()) {
                wake.wait_until(lock, first->first.first);
                // Looks at the queue afresh after a wait: an earlier task or the stop may have
                // arrived meanwhile.
                continue;
            }
            std::function<void()> task = std::move(first->second);
            tasks.erase(first);
            lock.unlock();
            task();
            task = nullptr;  // released off the lock as well
            lock.lock();
        }
    }
};

ServiceWorker::ServiceWorker() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

ServiceWorker::~ServiceWorker() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    // A thread cannot join itself, so the worker must not be destroyed from one of its own tasks.
    impl_->thread.join();
    // Tasks may hold the last reference to service state: release them here,
    // outside the lock.
    decltype(impl_->tasks) dropped;
    {
        std::lock_guard lock(impl_->mutex);
        dropped.swap(impl_->tasks);
    }
}

void ServiceWorker::schedule(double seconds, std::function<void()> task) {
    const auto due = Impl::Clock::now() + std::chrono::duration_cast<Impl::Clock::duration>(
                                              std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tasks.emplace(std::make_pair(due, impl_->sequence++), std::move(task));
    }
    impl_->wake.notify_all();
}

}  // namespace engine
