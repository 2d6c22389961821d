/*
 * Drives the composite through a real InputSystem: controls are set to known values and the result
 * is read back from the action "Move". A test binds the composite by its registered name,
 * "Custom", naming the controls behind its stick and multiplier parts. The value read is the stick
 * times the product of multiplier and scale factor. Controls, the composite's registration and the
 * action all have to be in place before a binding is added, and the fixture sets them up in that
 * order. Results are mostly compared exactly, with inputs chosen so that rounding cannot blur
 * them.
 */
#include "input/CustomComposite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using engine::BindingDesc;
using engine::ControlKind;
using engine::InputSystem;
using engine::Vec2;

// The input system and the error list are new for every test, so bindings on "Move" are numbered
// from 0 each time.
class CustomCompositeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink receives a view, and emplace_back makes a string of its own from it, so the
        // recorded lines stay valid after the call returns.
        input.setErrorSink([this](std::string_view line) { errors.emplace_back(line); });
        ASSERT_TRUE(input.addControl("leftStick", ControlKind::Stick, "Left Stick"));
        ASSERT_TRUE(input.addControl("rightStick", ControlKind::Stick, "Right Stick"));
        ASSERT_TRUE(input.addControl("leftTrigger", ControlKind::Axis, "Left Trigger"));
        ASSERT_TRUE(input.addControl("rightTrigger", ControlKind::Axis, "Right Trigger"));
        CustomComposite::Initialize(input);
        ASSERT_TRUE(input.addAction("Move"));
    }

    // Gives null both when there is no such binding and when its composite is of another class.
    // Callers must check it before they read a field.
    const CustomComposite* composite(std::size_t binding = 0) const {
        return dynamic_cast<const CustomComposite*>(input.bindingComposite("Move", binding));
    }

    InputSystem input;
    std::vector<std::string> errors;
};

TEST_F(CustomCompositeTest, ScalesTheStickByMultiplierAndFactor) {
    struct Case {
        const char* name;
        std::optional<Vec2> stick;  // nullopt: the part has no control
        std::optional<float> multiplier;
        std::optional<float> scaleFactor;  // nullopt: the default
        Vec2 expected;
    };
    const Case cases[] = {
        {"multiplier 0 silences any stick", Vec2{0.8f, -0.3f}, 0.0f, 3.0f, {0.0f, 0.0f}},
        {"multiplier -1 reverses the stick", Vec2{0.25f, -0.75f}, -1.0f, 1.0f, {-0.25f, 0.75f}},
        {"default factor, half multiplier", Vec2{0.5f, -1.0f}, 0.5f, std::nullopt, {0.25f, -0.5f}},
        {"no multiplier control reads as zero", Vec2{0.5f, 0.5f}, std::nullopt, 2.0f, {0.0f, 0.0f}},
        {"no stick control reads as zero", std::nullopt, 1.0f, 2.0f, {0.0f, 0.0f}},
        {"factor applies on top of the multiplier", Vec2{-0.5f, 0.25f}, 0.5f, 4.0f, {-1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own system, because bindings added to one "Move" would pile up and an
        // earlier case could supply the value.
        InputSystem fresh;
        ASSERT_TRUE(fresh.addControl("stick", ControlKind::Stick, "Stick"));
        ASSERT_TRUE(fresh.addControl("trigger", ControlKind::Axis, "Trigger"));
        CustomComposite::Initialize(fresh);
        ASSERT_TRUE(fresh.addAction("Move"));
        BindingDesc desc{.composite = "Custom"};
        if (c.stick) {
            desc.parts.push_back({"stick", "stick"});
            fresh.setStick("stick", *c.stick);
        } else {
            // The unbound control is still moved, so a composite that wrongly read it would give a
            // result other than zero. The trigger in the other branch is set to 1 for the same
            // reason.
            fresh.setStick("stick", {0.9f, 0.9f});  // deflected, but bound to nothing
        }
        if (c.multiplier) {
            desc.parts.push_back({"multiplier", "trigger"});
            fresh.setAxis("trigger", *c.multiplier);
        } else {
            fresh.setAxis("trigger", 1.0f);
        }
        // Leaving the parameter out altogether is what tests the default; passing 1 would not.
        if (c.scaleFactor) desc.parameters.push_back({"scaleFactor", *c.scaleFactor});
        ASSERT_TRUE(fresh.addBinding("Move", desc));

        const Vec2 v = fresh.readVector2("Move");
        // Exact comparison works because the nonzero cases use fractions that are exact in binary,
        // such as -0.5 * (0.5 * 4) = -1. In the first case -0.3 * 0 gives negative zero, which
        // compares equal to zero.
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        // No magnitude of its own: the action's actuation is the result's length.
        EXPECT_FLOAT_EQ(fresh.readMagnitude("Move"), std::hypot(c.expected.x, c.expected.y));
    }
}

TEST_F(CustomCompositeTest, SeveralControlsPerPartTakeLongestStickAndGreatestMultiplier) {
    // One binding serves all the cases. Every case sets all four controls, so nothing is carried
    // over from the one before.
    ASSERT_TRUE(input.addBinding("Move", BindingDesc{.composite = "Custom",
                                                     .parts = {{"stick", "leftStick"},
                                                               {"stick", "rightStick"},
                                                               {"multiplier", "leftTrigger"},
                                                               {"multiplier", "rightTrigger"}}}));
    struct Case {
        const char* name;
        Vec2 left, right;
        float leftTrigger, rightTrigger;
        Vec2 expected;
    };
    // The two choices are made separately, so the stick of one side can be combined with the
    // trigger of the other. In the last row the greater trigger is -0.5, and (0.5, -1) times -0.5
    // gives (-0.25, 0.5).
    const Case cases[] = {
        // Right is longer (0.6 against 0.5) though left has the larger y.
        {"right stick, right trigger", {0.3f, 0.4f}, {-0.6f, 0.0f}, 0.25f, 0.5f, {-0.3f, 0.0f}},
        {"left stick, left trigger", {0.0f, 1.0f}, {0.5f, 0.5f}, 0.5f, 0.25f, {0.0f, 0.5f}},
        // Greatest, not largest in size: -1 loses to -0.5.
        {"negative triggers", {0.5f, -1.0f}, {0.0f, 0.0f}, -1.0f, -0.5f, {-0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.setStick("leftStick", c.left);
        input.setStick("rightStick", c.right);
        input.setAxis("leftTrigger", c.leftTrigger);
        input.setAxis("rightTrigger", c.rightTrigger);
        const Vec2 v = input.readVector2("Move");
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
    }
}

TEST_F(CustomCompositeTest, DisplayTextIsMultiplierStarStick) {
    // Parts listed stick first: the text still leads with the multiplier, and
    // of several controls on one part the first bound names it.
    ASSERT_TRUE(input.addBinding("Move", BindingDesc{.composite = "Custom",
                                                     .parts = {{"stick", "leftStick"},
                                                               {"multiplier", "rightTrigger"},
                                                               {"multiplier", "leftTrigger"},
                                                               {"stick", "rightStick"}}}));
    EXPECT_EQ(input.displayText("Move"), "Right Trigger*Left Stick");
}

TEST_F(CustomCompositeTest, RegisteredAsCustomAndOtherNamesRejected) {
    EXPECT_TRUE(input.hasComposite("Custom"));
    // A binding without any parts is accepted; its parts simply read as zero.
    EXPECT_TRUE(input.addBinding("Move", BindingDesc{.composite = "Custom"}));
    ASSERT_NE(composite(), nullptr);

    errors.clear();
    // The class's own name is not the registered one. The error list was emptied just before, so
    // the single line found must come from this call.
    EXPECT_FALSE(input.addBinding("Move", BindingDesc{.composite = "CustomComposite"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "input: action 'Move': unknown composite 'CustomComposite'");
    // A refused binding leaves nothing behind: index 0 is the good one from above and index 1 does
    // not exist.
    EXPECT_EQ(input.bindingComposite("Move", 1), nullptr);
}

TEST_F(CustomCompositeTest, ResolvingFillsPartNumbersAndScaleFactorByName) {
    ASSERT_TRUE(input.addBinding("Move", BindingDesc{.composite = "Custom",
                                                     .parts = {{"stick", "leftStick"}, {"multiplier", "rightTrigger"}},
                                                     .parameters = {{"scaleFactor", 2.5f}}}));
    ASSERT_TRUE(input.addBinding("Move", BindingDesc{.composite = "Custom"}));
    const CustomComposite* set = composite(0);
    const CustomComposite* plain = composite(1);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(plain, nullptr);
    // The parts are numbered from 1 with the multiplier first, although the binding lists the
    // stick first, so the numbers do not follow the order of the list. A 0 is the value of a part
    // that was never resolved.
    EXPECT_EQ(set->multiplier, 1);
    EXPECT_EQ(set->stick, 2);
    EXPECT_EQ(set->scaleFactor, 2.5f);
    EXPECT_EQ(plain->scaleFactor, 1.0f);

    input.setStick("leftStick", {0.5f, -0.25f});
    input.setAxis("rightTrigger", 0.5f);
    const Vec2 v = input.readVector2("Move");
    // 0.5 * (0.5 * 2.5) = 0.625, and -0.25 * 1.25 = -0.3125. The second binding has no controls
    // and does not disturb the result.
    EXPECT_EQ(v.x, 0.625f);
    EXPECT_EQ(v.y, -0.3125f);
}

TEST_F(CustomCompositeTest, NewCompositeHoldsTheDefaults) {
    const CustomComposite fresh;
    EXPECT_EQ(fresh.multiplier, 0);
    EXPECT_EQ(fresh.stick, 0);
    EXPECT_EQ(fresh.scaleFactor, 1.0f);
}

// Float multiplication is not associative, so the order of the factors can change the last bit of
// the result. This pins the order exactly.
TEST_F(CustomCompositeTest, MultiplierAndFactorAreMultipliedBeforeTheStick) {
    // volatile makes the program load each value and multiply at run time in the order written, so
    // the compiler cannot fold or regroup the two products.
    volatile float vx = 0.7f;
    volatile float m = 0.3f;
    volatile float s = 0.1f;
    const float stickFirst = (vx * m) * s;
    const float factorsFirst = vx * (m * s);
    // If both orders rounded to the same float, the checks below would pass for either one. This
    // stops the test in that case.
    ASSERT_NE(stickFirst, factorsFirst) << "the values must tell the two orders apart";

    input.setStick("leftStick", {vx, -vx});
    input.setAxis("rightTrigger", m);
    ASSERT_TRUE(input.addBinding("Move", BindingDesc{.composite = "Custom",
                                                     .parts = {{"multiplier", "rightTrigger"}, {"stick", "leftStick"}},
                                                     .parameters = {{"scaleFactor", s}}}));
    const Vec2 v = input.readVector2("Move");
    EXPECT_EQ(v.x, factorsFirst);
    EXPECT_EQ(v.y, -factorsFirst);
}

}  // namespace
