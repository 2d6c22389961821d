/*
 * Checks how InputSystem turns bound controls into the value, magnitude and display text of an
 * action. Small composites defined here each expose one behaviour: the choice among the controls
 * of a part, the numbering of parts, the default magnitude or an overridden one. The fixture
 * registers them with four axes, four sticks and the action "act"; tests then add bindings, set
 * controls and read the action back. Error lines go through a sink into a list, so rejected calls
 * can be compared word for word.
 */
#include "engine/input/input_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::BindingDesc;
using engine::CompositeContext;
using engine::CompositeFields;
using engine::ControlKind;
using engine::InputSystem;
using engine::Vec2;

// Reads its one part as a float, so the context's choice among controls shows.
class AxisProbe : public engine::Vector2Composite {
public:
    // Holds the part's number, filled in when a binding resolves, and not a control reading; the
    // context uses it to find the controls bound to the part.
    std::int32_t value = 0;
    Vec2 readValue(CompositeContext& context) override { return {context.readFloat(value), 0.0f}; }
    // Ties the part name used in bindings to the member that receives its number. The kind decides
    // which controls the part accepts.
    static void describe(CompositeFields<AxisProbe>& f) { f.part("value", &AxisProbe::value, ControlKind::Axis); }
};

// Reads its one part as a pair of floats.
class StickProbe : public engine::Vector2Composite {
public:
    std::int32_t value = 0;
    Vec2 readValue(CompositeContext& context) override { return context.readVector2(value); }
    static void describe(CompositeFields<StickProbe>& f) { f.part("value", &StickProbe::value, ControlKind::Stick); }
};

// Three parts and two parameters; the value is fixed so that only the base's
// defaults (magnitude, display text) are under test.
class Wide : public engine::Vector2Composite {
public:
    // The three numbers start at 0 while resolving hands out 1, 2 and 3, so a part that was
    // skipped would show.
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    float gain = 7.0f;
    float bias = -2.0f;
    // With the default gain of 7 this is (3, 4), whose length is exactly 5; a gain of 14 would
    // make it (6, 4).
    Vec2 readValue(CompositeContext&) override { return {3.0f * gain / 7.0f, 4.0f}; }
    // The order of these part calls fixes the numbers the parts get, so moving one changes what
    // the numbering test expects.
    static void describe(CompositeFields<Wide>& f) {
        f.part("first", &Wide::first, ControlKind::Axis);
        f.part("second", &Wide::second, ControlKind::Stick);
        f.part("third", &Wide::third, ControlKind::Axis);
        f.parameter("gain", &Wide::gain);
        f.parameter("bias", &Wide::bias);
    }
};

// Claims a magnitude unrelated to its value, to show which one picks bindings.
class Loud : public engine::Vector2Composite {
public:
    std::int32_t value = 0;
    Vec2 readValue(CompositeContext&) override { return {0.01f, 0.0f}; }
    // Far above the 0.01 length of the value, so a choice made by length would give a different
    // winner.
    float evaluateMagnitude(CompositeContext&) override { return 100.0f; }
    static void describe(CompositeFields<Loud>& f) { f.part("value", &Loud::value, ControlKind::Axis); }
};

class InputSystemTest : public ::testing::Test {
protected:
    // The sink is set first so that a complaint during setup is recorded too. Control names such
    // as "axis0" differ from display names such as "Axis 0", which lets tests see which of the two
    // is used.
    void SetUp() override {
        input.setErrorSink([this](std::string_view line) { errors.emplace_back(line); });
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            ASSERT_TRUE(input.addControl("axis" + n, ControlKind::Axis, "Axis " + n));
            ASSERT_TRUE(input.addControl("stick" + n, ControlKind::Stick, "Stick " + n));
        }
        ASSERT_TRUE(input.registerComposite<AxisProbe>("AxisProbe"));
        ASSERT_TRUE(input.registerComposite<StickProbe>("StickProbe"));
        ASSERT_TRUE(input.registerComposite<Wide>("Wide"));
        ASSERT_TRUE(input.registerComposite<Loud>("Loud"));
        ASSERT_TRUE(input.addAction("act"));
    }

    // Binds `controls` to the probe's one part.
    BindingDesc probe(const std::string& composite, const std::vector<std::string>& controls) {
        BindingDesc desc{.composite = composite};
        // Repeating the same part name is how several controls are bound to one part. An empty
        // list gives a composite binding with no parts at all.
        for (const auto& c : controls) desc.parts.push_back({"value", c});
        return desc;
    }

    InputSystem input;
    // Lines pile up over a whole test, so tests that count them clear the list first.
    std::vector<std::string> errors;
};

// The greatest value is taken with its sign: of -1 and 0.5 it is 0.5, and of -1 and -0.25 it is
// -0.25. A maximum that started from zero would return 0 for the all-negative cases; zero is right
// only when nothing is bound.
TEST_F(InputSystemTest, ReadFloatTakesGreatestOfBoundControlsAndZeroWhenNone) {
    struct Case {
        const char* name;
        std::vector<float> values;  // one axis control each, in binding order
        float expected;
    };
    const Case cases[] = {
        {"none bound", {}, 0.0f},
        {"one", {0.4f}, 0.4f},
        {"greatest of three", {0.2f, 0.9f, 0.5f}, 0.9f},
        {"greatest, not largest magnitude", {-1.0f, 0.5f}, 0.5f},
        {"all negative keeps the sign", {-1.0f, -0.25f}, -0.25f},
        {"a lone negative value", {-1.0f}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new system for each case lets the same control names be added again and leaves the
        // action with exactly one binding.
        InputSystem fresh;
        ASSERT_TRUE(fresh.registerComposite<AxisProbe>("AxisProbe"));
        ASSERT_TRUE(fresh.addAction("a"));
        BindingDesc desc{.composite = "AxisProbe"};
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const std::string name = "axis" + std::to_string(i);
            ASSERT_TRUE(fresh.addControl(name, ControlKind::Axis, name));
            // The value is set before the binding exists, so the control itself must hold it until
            // the read.
            fresh.setAxis(name, c.values[i]);
            desc.parts.push_back({"value", name});
        }
        ASSERT_TRUE(fresh.addBinding("a", desc));
        const Vec2 v = fresh.readVector2("a");
        // Exact comparison works because the chosen reading is passed through without arithmetic.
        EXPECT_EQ(v.x, c.expected);
        EXPECT_EQ(v.y, 0.0f);
    }
}

// Sticks compare by length and the winner is returned whole, not mixed per component. In "longest
// wins" the squared lengths are 0.36, 0.5 and 0.36, so (0.5, -0.5) wins although 0.6 is the
// largest x and the largest y. On a tie the earlier bound stick stays, which needs a strict
// comparison.
TEST_F(InputSystemTest, ReadVector2TakesLongestOfBoundControlsAndZeroWhenNone) {
    struct Case {
        const char* name;
        std::vector<Vec2> values;
        Vec2 expected;
    };
    const Case cases[] = {
        {"none bound", {}, {0.0f, 0.0f}},
        {"one", {{0.5f, -1.0f}}, {0.5f, -1.0f}},
        // The longest is neither the one with the largest x nor the largest y.
        {"longest wins", {{0.6f, 0.0f}, {0.5f, -0.5f}, {0.0f, 0.6f}}, {0.5f, -0.5f}},
        {"first of equal lengths", {{0.0f, -1.0f}, {1.0f, 0.0f}}, {0.0f, -1.0f}},
        {"a centred stick loses to any deflection", {{0.0f, 0.0f}, {-0.1f, 0.0f}}, {-0.1f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystem fresh;
        ASSERT_TRUE(fresh.registerComposite<StickProbe>("StickProbe"));
        ASSERT_TRUE(fresh.addAction("a"));
        BindingDesc desc{.composite = "StickProbe"};
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const std::string name = "stick" + std::to_string(i);
            ASSERT_TRUE(fresh.addControl(name, ControlKind::Stick, name));
            fresh.setStick(name, c.values[i]);
            desc.parts.push_back({"value", name});
        }
        ASSERT_TRUE(fresh.addBinding("a", desc));
        const Vec2 v = fresh.readVector2("a");
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
    }
}

// One binding is read before and after its stick moves, with no call in between to refresh it, so
// a value remembered from the first read would fail here.
TEST_F(InputSystemTest, ValuesFollowTheControlsFromFrameToFrame) {
    ASSERT_TRUE(input.addBinding("act", probe("StickProbe", {"stick1"})));
    input.setStick("stick1", {0.25f, 0.5f});
    EXPECT_EQ(input.readVector2("act").y, 0.5f);
    input.setStick("stick1", {-0.75f, 0.0f});
    EXPECT_EQ(input.readVector2("act").x, -0.75f);
    EXPECT_EQ(input.readVector2("act").y, 0.0f);
}

TEST_F(InputSystemTest, ResolvingNumbersPartsInDeclarationOrderAndSetsParameters) {
    // The parts are listed as third, then second, and first is left out, so numbers given in
    // binding order, or to bound parts only, would not match 1, 2, 3.
    BindingDesc desc{
        .composite = "Wide", .parts = {{"third", "axis0"}, {"second", "stick0"}}, .parameters = {{"gain", 14.0f}}};
    ASSERT_TRUE(input.addBinding("act", desc));
    ASSERT_TRUE(input.addBinding("act", BindingDesc{.composite = "Wide"}));

    // The index counts the bindings of the action in the order they were added.
    const auto* first = dynamic_cast<const Wide*>(input.bindingComposite("act", 0));
    const auto* second = dynamic_cast<const Wide*>(input.bindingComposite("act", 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "each binding owns its own composite";
    // Every declared part is numbered, bound or not; order is the declaration's.
    EXPECT_EQ(first->first, 1);
    EXPECT_EQ(first->second, 2);
    EXPECT_EQ(first->third, 3);
    EXPECT_EQ(first->gain, 14.0f);
    EXPECT_EQ(first->bias, -2.0f) << "a parameter the binding does not name keeps its default";
    // The 14 set on the first binding must not reach the second, which would happen if they shared
    // one object or if parameters were written to the registered type.
    EXPECT_EQ(second->gain, 7.0f);
    EXPECT_EQ(second->third, 3);
}

TEST_F(InputSystemTest, DefaultMagnitudeIsLengthAndDefaultTextJoinsParts) {
    // Part "first" gets two controls around "third", and "second" gets none. The texts are
    // therefore "Axis 2", "" and "Axis 1", and joining them with a slash leaves the double slash
    // expected below.
    BindingDesc desc{.composite = "Wide", .parts = {{"first", "axis2"}, {"third", "axis1"}, {"first", "axis3"}}};
    ASSERT_TRUE(input.addBinding("act", desc));
    EXPECT_FLOAT_EQ(input.readMagnitude("act"), 5.0f);
    // Unbound part: empty text; several controls: the first bound.
    EXPECT_EQ(input.displayText("act"), "Axis 2//Axis 1");
}

// The three bindings cover a direct stick, a direct axis and a composite, all competing for one
// action. They stay bound throughout, and each case only moves the controls.
TEST_F(InputSystemTest, BindingWithGreatestMagnitudeGivesTheActionValue) {
    ASSERT_TRUE(input.addBinding("act", BindingDesc{.control = "stick0"}));
    ASSERT_TRUE(input.addBinding("act", BindingDesc{.control = "axis0"}));
    ASSERT_TRUE(input.addBinding("act", probe("StickProbe", {"stick1"})));

    struct Case {
        const char* name;
        Vec2 stick0;
        float axis0;
        Vec2 stick1;
        Vec2 expected;
    };
    const Case cases[] = {
        {"all idle: first binding", {0, 0}, 0.0f, {0, 0}, {0, 0}},
        {"direct stick", {0.6f, 0.8f}, 0.5f, {0.1f, 0.1f}, {0.6f, 0.8f}},
        {"direct axis reads as (value, 0)", {0.1f, 0.0f}, -0.9f, {0.0f, 0.2f}, {-0.9f, 0.0f}},
        {"composite", {0.1f, 0.0f}, 0.3f, {0.0f, -0.7f}, {0.0f, -0.7f}},
        {"first of equals", {0.0f, 0.5f}, 0.5f, {0.5f, 0.0f}, {0.0f, 0.5f}},
    };
    // Each case sets all three controls, so nothing carries over from the one before. In the
    // direct axis case the magnitudes are 0.1, 0.9 and 0.2: the axis wins by absolute value, yet
    // its sign is kept. In the last case all three are 0.5 and the binding added first wins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.setStick("stick0", c.stick0);
        input.setAxis("axis0", c.axis0);
        input.setStick("stick1", c.stick1);
        const Vec2 v = input.readVector2("act");
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
    }
    // The text names every binding in the order added, joined by " | ", whichever one currently
    // gives the value.
    EXPECT_EQ(input.displayText("act"), "Stick 0 | Axis 0 | Stick 1");
}

TEST_F(InputSystemTest, OverriddenMagnitudeDecidesBetweenBindings) {
    input.setStick("stick0", {0.9f, 0.0f});
    ASSERT_TRUE(input.addBinding("act", BindingDesc{.control = "stick0"}));
    // Loud is bound without any control and still resolves. Its claimed 100 beats the stick's 0.9,
    // so the action reads 0.01, and readMagnitude reports the claim, not the length of that value.
    ASSERT_TRUE(input.addBinding("act", probe("Loud", {})));
    EXPECT_EQ(input.readVector2("act").x, 0.01f);
    EXPECT_EQ(input.readMagnitude("act"), 100.0f);
}

// A binding is checked when it is added, and the line names the action and then the exact place
// that failed. Each case expects one line only, so checking must stop at the first problem.
TEST_F(InputSystemTest, BindingsThatDoNotResolveAreRejectedWithOneLine) {
    struct Case {
        const char* name;
        std::string action;
        BindingDesc desc;
        std::string line;
    };
    // Several cases are near misses: "wide" differs only in case, "gian" swaps two letters, and
    // "Stick 0" is a display name, not a control name. In the unknown part case a valid part comes
    // first, so a binding kept half built would be noticed.
    const Case cases[] = {
        {"unknown composite", "act", BindingDesc{.composite = "Scaled"},
         "input: action 'act': unknown composite 'Scaled'"},
        {"composite names are exact", "act", BindingDesc{.composite = "wide"},
         "input: action 'act': unknown composite 'wide'"},
        {"unknown part", "act", BindingDesc{.composite = "Wide", .parts = {{"first", "axis0"}, {"fourth", "axis1"}}},
         "input: action 'act': composite 'Wide': unknown part 'fourth'"},
        {"unknown control in a part", "act", BindingDesc{.composite = "Wide", .parts = {{"first", "axis9"}}},
         "input: action 'act': composite 'Wide': part 'first': unknown control 'axis9'"},
        {"stick on an axis part", "act", BindingDesc{.composite = "Wide", .parts = {{"first", "stick0"}}},
         "input: action 'act': composite 'Wide': part 'first' expects an axis, control 'stick0' is a stick"},
        {"axis on a stick part", "act", BindingDesc{.composite = "Wide", .parts = {{"second", "axis0"}}},
         "input: action 'act': composite 'Wide': part 'second' expects a stick, control 'axis0' is an axis"},
        {"unknown parameter", "act", BindingDesc{.composite = "Wide", .parameters = {{"gian", 2.0f}}},
         "input: action 'act': composite 'Wide': unknown parameter 'gian'"},
        {"unknown direct control", "act", BindingDesc{.control = "Stick 0"},
         "input: action 'act': unknown control 'Stick 0'"},
        {"both control and composite", "act", BindingDesc{.control = "axis0", .composite = "Wide"},
         "input: action 'act': a binding names either a control or a composite"},
        {"neither", "act", BindingDesc{}, "input: action 'act': a binding names either a control or a composite"},
        {"direct with parts", "act", BindingDesc{.control = "axis0", .parts = {{"first", "axis1"}}},
         "input: action 'act': direct binding 'axis0' has parts or parameters"},
        {"unknown action", "jump", BindingDesc{.control = "axis0"}, "input: action 'jump': no such action"},
    };
    // All cases share one system, so a rejected binding that stayed behind would also upset the
    // cases after it. The last checks look at "act" even when the case names another action.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        EXPECT_FALSE(input.addBinding(c.action, c.desc));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.line);
        EXPECT_EQ(input.bindingComposite("act", 0), nullptr);
        EXPECT_EQ(input.displayText("act"), "") << "a rejected binding leaves nothing behind";
    }
}

// A rejected binding is not stored to be retried once the type appears; the caller has to add it
// again. The same class also serves under a second name here, so registration goes by name and not
// by type.
TEST_F(InputSystemTest, CompositeMustBeRegisteredBeforeItsBindingResolves) {
    ASSERT_TRUE(input.addAction("late"));
    const BindingDesc desc{.composite = "Late", .parts = {{"value", "axis0"}}};
    EXPECT_FALSE(input.addBinding("late", desc));
    ASSERT_TRUE(input.registerComposite<AxisProbe>("Late"));
    EXPECT_TRUE(input.addBinding("late", desc));
    input.setAxis("axis0", 0.75f);
    EXPECT_EQ(input.readVector2("late").x, 0.75f);
}

TEST_F(InputSystemTest, DuplicateNamesAreRejectedAndTheFirstStays) {
    // Each duplicate differs from the original in type, kind or display name where it can, so a
    // silent replacement would show in the checks that follow.
    errors.clear();
    EXPECT_FALSE(input.registerComposite<StickProbe>("AxisProbe"));
    EXPECT_FALSE(input.addControl("axis0", ControlKind::Stick, "Other"));
    EXPECT_FALSE(input.addAction("act"));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "input: composite 'AxisProbe' is already registered");
    EXPECT_EQ(errors[1], "input: control 'axis0' is already added");
    EXPECT_EQ(errors[2], "input: action 'act' is already added");

    // Had axis0 become a stick, this axis part would refuse it; had its display name been
    // replaced, the text below would be "Other".
    ASSERT_TRUE(input.addBinding("act", probe("AxisProbe", {"axis0"})));
    EXPECT_NE(dynamic_cast<const AxisProbe*>(input.bindingComposite("act", 0)), nullptr);
    EXPECT_EQ(input.displayText("act"), "Axis 0");
}

}  // namespace
