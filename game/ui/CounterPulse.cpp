/*
 * Scales the object's Layout for a moment after the watched text changes. start records the
 * resting size, and update compares texts, runs the timer down and always scales from that
 * recorded size, so pulses never add up.
 */
#include "ui/CounterPulse.h"

#include <algorithm>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/ui/layout.h"

engine::Text* CounterPulse::watched() {
    if (engine::Text* t = text.get()) return t;
    return gameObject().getComponent<engine::Text>();
}

void CounterPulse::start() {
    layout_ = gameObject().getComponent<engine::Layout>();
    if (layout_) rest_ = layout_->size;
}

void CounterPulse::update() {
    engine::Text* t = watched();
    if (!t || !layout_) return;
    if (!seen_) {
        seen_ = true;
        last_ = t->text;
    } else if (t->text != last_) {
        last_ = t->text;
        left_ = seconds;
    }
    left_ = std::max(0.0f, left_ - world().deltaTime());
    // Up at once, then down along a straight line to the resting size.
    const float k = seconds > 0 ? grow * left_ / seconds : 0;
    // With grow 0.3, seconds 0.35 and 0.175 left, k is 0.15 and the size 1.15 times the resting
    // one.
    layout_->size = {rest_.x * (1 + k), rest_.y * (1 + k)};
}

void CounterPulse::registerClass(engine::Registry& registry) {
    registry.add<CounterPulse>("CounterPulse")
        .field("text", &CounterPulse::text)
        .field("grow", &CounterPulse::grow)
        .field("seconds", &CounterPulse::seconds);
}
