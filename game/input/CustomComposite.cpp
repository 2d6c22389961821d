#include "input/CustomComposite.h"

engine::Vec2 CustomComposite::readValue(engine::CompositeContext& context) {
    const engine::Vec2 v = context.readVector2(stick);
    const float m = context.readFloat(multiplier);
    // The two factors are multiplied first and the product applied to both
    // axes; scaling the stick by each factor in turn would round differently.
    const float f = m * scaleFactor;
    return {v.x * f, v.y * f};
}

std::string CustomComposite::displayText(engine::CompositeContext& context) {
    return context.displayText(multiplier) + "*" + context.displayText(stick);
}

void CustomComposite::Initialize(engine::InputSystem& input) { input.registerComposite<CustomComposite>("Custom"); }

void CustomComposite::describe(engine::CompositeFields<CustomComposite>& fields) {
    fields.part("multiplier", &CustomComposite::multiplier, engine::ControlKind::Axis);
    fields.part("stick", &CustomComposite::stick, engine::ControlKind::Stick);
    fields.parameter("scaleFactor", &CustomComposite::scaleFactor);
}
