#pragma once

#include <cstdint>
#include <string>

#include "engine/input/input_system.h"

// A stick scaled by a one-axis multiplier control and a fixed factor, for
// bindings of the game's input configuration under the name "Custom".
class CustomComposite : public engine::Vector2Composite {
public:
    // Part numbers, written by the input system when it resolves a binding.
    std::int32_t multiplier = 0;  // expects a one-axis control
    std::int32_t stick = 0;       // expects a two-axis control
    float scaleFactor = 1.0f;     // set by name from the binding

    engine::Vec2 readValue(engine::CompositeContext& context) override;
    // "{multiplier}*{stick}" with the display texts of the bound controls.
    std::string displayText(engine::CompositeContext& context) override;

    // Registers the composite under "Custom". The application calls it once
    // at load, before the first scene, so the scene's bindings can name it.
    static void Initialize(engine::InputSystem& input);

    static void describe(engine::CompositeFields<CustomComposite>& fields);
};
