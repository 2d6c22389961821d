/*
 * Runs scheduled tasks one at a time on its own thread, in due order. schedule queues a task and
 * wakes run, which sleeps until the first one is due. The mutex guards the queue and the stop
 * flag, and is released while a task runs, so a task may schedule others.
 */
#include "online/service_worker.h"

namespace online {

ServiceWorker::ServiceWorker() : thread_([this] { run(); }) {}

ServiceWorker::~ServiceWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Tasks may hold the last reference to service state: release them here,
    // outside the lock.
    decltype(tasks_) dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
    }
}

void ServiceWorker::schedule(double seconds, std::function<void()> task) {
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    {
        std::lock_guard lock(mutex_);
        // The sequence number keeps tasks with the same due time apart and in the order they were
        // scheduled.
        tasks_.emplace(std::make_pair(due, sequence_++), std::move(task));
    }
    wake_.notify_all();
}

void ServiceWorker::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        if (first->first.first > Clock::now()) {
            // Waking proves nothing: the loop looks again, as an earlier task or the stop may have
            // come.
            wake_.wait_until(lock, first->first.first);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        tasks_.erase(first);
        lock.unlock();
        task();
        task = nullptr;  // released off the lock as well
        lock.lock();
    }
}

}  // namespace online
