// The browser's service worker: no threads, so tasks run from one page timer
// (set for the earliest task) on the main thread, in due order.
#include <emscripten/eventloop.h>

#include "online/service_worker.h"

namespace online {

ServiceWorker::ServiceWorker() = default;

ServiceWorker::~ServiceWorker() {
    stopping_ = true;
    if (timer_) emscripten_clear_timeout(timer_);
    tasks_.clear();
}

void ServiceWorker::schedule(double seconds, std::function<void()> task) {
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    const bool earliest = tasks_.empty() || due < tasks_.begin()->first.first;
    tasks_.emplace(std::make_pair(due, sequence_++), std::move(task));
    if (!earliest || running_) return;  // the running task's end sets the timer
    if (timer_) emscripten_clear_timeout(timer_);
    timer_ = emscripten_set_timeout(&ServiceWorker::fire, seconds > 0 ? seconds * 1000.0 : 0.0, this);
}

void ServiceWorker::fire(void* self) {
    auto* worker = static_cast<ServiceWorker*>(self);
    worker->timer_ = 0;
    worker->runDue();
}

void ServiceWorker::runDue() {
    running_ = true;
    while (!stopping_ && !tasks_.empty() && tasks_.begin()->first.first <= Clock::now()) {
        std::function<void()> task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        task();
    }
    running_ = false;
    if (stopping_ || tasks_.empty()) return;
    const double ms = std::chrono::duration<double, std::milli>(tasks_.begin()->first.first - Clock::now()).count();
    timer_ = emscripten_set_timeout(&ServiceWorker::fire, ms > 0 ? ms : 0.0, this);
}

}  // namespace online
