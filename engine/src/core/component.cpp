#include "engine/core/component.h"

#include "engine/runtime/engine.h"

namespace engine {

Engine& Component::engine() const { return Engine::current(); }

void Component::startRoutine(Wait wait, std::function<void()> then) {
    Engine& e = Engine::current();
    e.scheduler_.start(*this, wait, e.frame(), e.time(), std::move(then));
}

}  // namespace engine
