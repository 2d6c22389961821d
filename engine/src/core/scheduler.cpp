#include "engine/core/scheduler.h"

#include <algorithm>

namespace engine {

namespace {
constexpr double kEpsilon = 1e-6;  // a wait of 0.3 s at 0.1 s frames comes due on the third frame
}

void Scheduler::start(Component& owner, Wait wait, std::int64_t frame, double time, std::function<void()> then) {
    entries_.push_back(Entry{ObjectRef(&owner.gameObject()), &owner, owner.routineEpoch_, frame,
                             time + wait.seconds, std::move(then)});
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
        if (frame <= e.startFrame || time + kEpsilon < e.resumeTime) continue;
        auto then = std::move(e.then);
        e.then = nullptr;
        anyDone = true;
        then();
    }
    if (anyDone) std::erase_if(entries_, [](const Entry& e) { return !e.then; });
}

}  // namespace engine
