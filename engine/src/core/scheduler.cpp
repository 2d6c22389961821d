#include "engine/core/scheduler.h"

#include <algorithm>

#include "engine/core/time.h"

namespace engine {

namespace {}

void Scheduler::start(Component& owner, Wait wait, std::int64_t frame, double time, std::function<void()> then) {
    entries_.push_back(Entry{ObjectRef(&owner.gameObject()), &owner, owner.routineEpoch_, frame, time + wait.seconds,
                             std::move(then)});
}

void Scheduler::resume(std::int64_t frame, double time) {
    // Routines started while resuming wait at least until the next frame, so the
    // snapshot of the count keeps them out of this pass.
    const std::size_t count = entries_.size();
    bool anyDone = false;
    for (std::size_t i = 0; i < count; ++i) {
        Entry& e = entries_[i];
        if (!e.then) continue;
        if (!e.object.get() || e.owner->routineEpoch_ != e.epoch) {
            e.then = nullptr;  // the object was removed or switched off
            anyDone = true;
            continue;
        }
        if (frame <= e.startFrame || !timeReached(time, e.resumeTime)) continue;
        auto then = std::move(e.then);
        e.then = nullptr;
        anyDone = true;
        then();
    }
    if (anyDone) std::erase_if(entries_, [](const Entry& e) { return !e.then; });
}

}  // namespace engine
