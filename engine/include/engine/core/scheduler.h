// Timed routines. A routine belongs to the component that started it and ends
// with its object (removed or switched off). A wait of S seconds begun in the
// frame with game time t resumes in the first later frame whose game time is
// at least t + S; waits of 0 resume in the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

class Scheduler {
public:
    Scheduler() { entries_.reserve(512); }  // a path's removal starts a routine per tile
    void start(Component& owner, Wait wait, std::int64_t frame, double time, std::function<void()> then);
    // Resumes every routine whose wait is over, in the order they were started.
    void resume(std::int64_t frame, double time);
    void clear() { entries_.clear(); }
    std::size_t pending() const { return entries_.size(); }

private:
    struct Entry {
        ObjectRef object;
        Component* owner;
        std::uint32_t epoch;
        std::int64_t startFrame;
        double resumeTime;
        std::function<void()> then;
    };
    std::vector<Entry> entries_;
};

}  // namespace engine
