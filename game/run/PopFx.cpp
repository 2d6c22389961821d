/*
 * Remembers the object's scale and alpha at start, then derives both afresh from the age in each
 * update, so rounding errors don't build up.
 */
#include "run/PopFx.h"

#include <algorithm>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/render/mesh_renderer.h"

void PopFx::start() {
    startScale_ = gameObject().localScale();
    if (auto* r = gameObject().getComponent<engine::MeshRenderer>()) startAlpha_ = r->material().color.w;
}

void PopFx::update() {
    age_ += world().deltaTime();
    // Stops at 1 once the time is up; a length of zero or less jumps straight to the end instead
    // of dividing by zero.
    const float t = seconds > 0 ? std::min(1.0f, age_ / seconds) : 1.0f;
    // Fast at first, slowing towards the end: a burst, not a balloon.
    const float eased = 1 - (1 - t) * (1 - t);
    // Halfway, eased is 0.75, so a grow of 2.2 gives 1.9 times the size.
    const float k = 1 + (grow - 1) * eased;
    gameObject().setLocalScale({startScale_.x * k, startScale_.y * k, startScale_.z * k});
    if (auto* r = gameObject().getComponent<engine::MeshRenderer>()) r->material().color.w = startAlpha_ * (1 - t);
}

void PopFx::registerClass(engine::Registry& registry) {
    registry.add<PopFx>("PopFx").field("grow", &PopFx::grow).field("seconds", &PopFx::seconds);
}
