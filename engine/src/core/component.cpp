/*
 * Connects a component to its world, whose scheduler receives its routines with the current frame
 * and time.
 */
#include "engine/core/component.h"

#include <cassert>

#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/scheduler.h"
#include "engine/core/world.h"

namespace engine {

World& Component::world() const {
    assert(object_ && object_->scene() && "a component reaches its world through its object's scene");
    return object_->scene()->world();
}

// The component must already belong to an object in a scene.
void Component::startRoutine(Wait wait, std::function<void()> then) {
    World& w = world();
    w.scheduler().start(*this, wait, w.frame(), w.time(), std::move(then));
}

}  // namespace engine
