// The browser has no threads for the game: tasks wait on the page's event
// loop (a timer) and run on the main thread between frames, still off the
// caller's stack and after their delay, as a network's answers would.
#include <emscripten.h>

#include <map>
#include <memory>

#include "engine/services/service_worker.h"

namespace engine {

struct ServiceWorker::Impl {
    // Shared with the pending timers, so that a timer that fires after the
    // worker is gone finds it dead and runs nothing.
    struct Tasks {
        bool alive = true;
        std::uint64_t next = 0;
        std::map<std::uint64_t, std::function<void()>> pending;
    };
    std::shared_ptr<Tasks> tasks = std::make_shared<Tasks>();
};

namespace {

struct Timer {
    std::weak_ptr<ServiceWorker::Impl::Tasks> tasks;
    std::uint64_t id;
};

void fire(void* arg) {
    std::unique_ptr<Timer> timer(static_cast<Timer*>(arg));
    auto tasks = timer->tasks.lock();
    if (!tasks || !tasks->alive) return;
    auto it = tasks->pending.find(timer->id);
    if (it == tasks->pending.end()) return;
    std::function<void()> task = std::move(it->second);
    tasks->pending.erase(it);
    task();
}

}  // namespace

ServiceWorker::ServiceWorker() : impl_(std::make_unique<Impl>()) {}

ServiceWorker::~ServiceWorker() {
    impl_->tasks->alive = false;
    impl_->tasks->pending.clear();
}

void ServiceWorker::schedule(double seconds, std::function<void()> task) {
    const std::uint64_t id = impl_->tasks->next++;
    impl_->tasks->pending.emplace(id, std::move(task));
    const int ms = seconds > 0 ? static_cast<int>(seconds * 1000.0) : 0;
    emscripten_async_call(fire, new Timer{impl_->tasks, id}, ms);
}

}  // namespace engine
