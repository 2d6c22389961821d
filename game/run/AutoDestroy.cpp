#include "run/AutoDestroy.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"

void AutoDestroy::start() {
    // Counted from start-up, which for a template copy is the beginning of its
    // first frame; nothing renews or cancels it.
    world().destroy(gameObject(), time);
}

void AutoDestroy::registerClass(engine::Registry& registry) {
    registry.add<AutoDestroy>("AutoDestroy").field("time", &AutoDestroy::time);
}
