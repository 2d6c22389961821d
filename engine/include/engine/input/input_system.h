#pragma once

// The input system: named controls that the platform sets each frame, actions
// bound to those controls, and composites that combine several controls of one
// binding into one value. Everything runs on the main thread.
//
// Order of use: register the controls and the composite types first, then add
// actions and their bindings (a binding is resolved when it is added, so the
// composite type it names must already be registered). Reads are computed on
// demand from the controls' current values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/math.h"  // Vec2: a stick's value, or a composite's result

namespace engine {

// What a control delivers: one float (buttons, triggers, axes) or a pair.
enum class ControlKind { Axis, Stick };

class InputSystem;
struct ResolvedBinding;

// Handed to a composite while it is evaluated: reads the controls bound to each
// of its parts. Part numbers are the ones the system wrote into the composite's
// part fields; 0 (a field never filled) reads like a part with nothing bound.
class CompositeContext {
public:
    CompositeContext(const InputSystem& system, const ResolvedBinding& binding) : system_(system), binding_(binding) {}

    // Several controls: the greatest value. None bound: 0.
    float readFloat(int part) const;
    // Several controls: the longest vector (the first of equals). None: (0, 0).
    Vec2 readVector2(int part) const;
    // The display text of the part's control; several: the first; none: "".
    std::string displayText(int part) const;
    // Number of parts the composite type declares; parts are numbered 1..count.
    int partCount() const;

private:
    const std::vector<int>* controlsOf(int part) const;

    const InputSystem& system_;
    const ResolvedBinding& binding_;
};

// Base of composites whose value is a pair of floats.
class Vector2Composite {
public:
    virtual ~Vector2Composite() = default;

    virtual Vec2 readValue(CompositeContext& context) = 0;
    // How far the binding is actuated; decides which binding of an action wins.
    // Default: the length of readValue.
    virtual float evaluateMagnitude(CompositeContext& context);
    // Default: the parts' display texts in declaration order, joined by "/".
    virtual std::string displayText(CompositeContext& context);
};

// A composite type as the registry keeps it: how to make one and how to reach
// its part and parameter fields by name.
struct CompositeType {
    struct Part {
        std::string name;
        ControlKind expects = ControlKind::Axis;
        std::function<void(Vector2Composite&, std::int32_t)> assign;
    };
    struct Parameter {
        std::string name;
        std::function<void(Vector2Composite&, float)> assign;
    };

    std::function<std::unique_ptr<Vector2Composite>()> create;
    std::vector<Part> parts;  // declaration order gives the part numbers
    std::vector<Parameter> parameters;
};

// Given to a composite class's static describe() to declare its fields:
//   static void describe(engine::CompositeFields<MyComposite>& f) {
//       f.part("stick", &MyComposite::stick, engine::ControlKind::Stick);
//       f.parameter("scale", &MyComposite::scale);
//   }
template <class T>
class CompositeFields {
public:
    explicit CompositeFields(CompositeType& type) : type_(type) {}

    void part(std::string name, std::int32_t T::*field, ControlKind expects) {
        type_.parts.push_back({std::move(name), expects, [field](Vector2Composite& c, std::int32_t number) {
                                   static_cast<T&>(c).*field = number;
                               }});
    }
    void parameter(std::string name, float T::*field) {
        type_.parameters.push_back(
            {std::move(name), [field](Vector2Composite& c, float value) { static_cast<T&>(c).*field = value; }});
    }

private:
    CompositeType& type_;
};

// One part of a composite binding bound to one control. Repeat the part name to
// bind several controls to the same part.
struct PartBinding {
    std::string part;
    std::string control;
};

struct ParameterBinding {
    std::string name;
    float value = 0.0f;
};

// A binding as the input configuration states it: either `control` (direct) or
// `composite` with its parts and parameters.
struct BindingDesc {
    std::string control{};
    std::string composite{};
    std::vector<PartBinding> parts{};
    std::vector<ParameterBinding> parameters{};
};

// A binding after resolution. Parts are indexed by part number - 1 and hold
// indices into the system's controls.
struct ResolvedBinding {
    int directControl = -1;
    std::unique_ptr<Vector2Composite> composite;
    std::vector<std::vector<int>> partControls;
};

class InputSystem {
public:
    // Receives one line per run-time failure, already tagged "input: ...".
    using ErrorSink = std::function<void(std::string_view line)>;

    InputSystem();  // errors go to stderr until setErrorSink

    // Returns the sink it replaces.
    ErrorSink setErrorSink(ErrorSink sink);

    // --- controls (the platform's side) ---
    // False (and a line) if the name is taken.
    bool addControl(std::string name, ControlKind kind, std::string displayText);
    bool hasControl(std::string_view name) const;
    // Setting an unknown control, or one of the other kind, is a programmer
    // mistake: the platform sets only the controls it added.
    void setAxis(std::string_view control, float value);
    void setStick(std::string_view control, Vec2 value);
    // Index of a control for the per-frame calls below, or -1 when unknown.
    int controlIndex(std::string_view name) const { return findControl(name); }
    // A button-like axis control went down (value 1) or up (value 0). A press
    // counts for wasPressedThisFrame until the next beginFrame, even when the
    // button is up again by then: a click shorter than a frame is not lost.
    void pressControl(int control);
    void releaseControl(int control);
    // Forgets the presses counted so far; called once per frame before the
    // platform reports the frame's device input.
    void beginFrame();
    // A control went down since beginFrame: any one, or this one (by index).
    bool anyPressedThisFrame() const { return anyPressed_; }
    bool controlPressedThisFrame(int control) const;

    // --- composite types ---
    // T derives from Vector2Composite, is default-constructible and declares
    // its fields in `static void describe(CompositeFields<T>&)`. False (and a
    // line) if the name is taken; the first registration stays.
    template <class T>
    bool registerComposite(std::string name) {
        static_assert(std::is_base_of_v<Vector2Composite, T>, "a composite derives from Vector2Composite");
        CompositeType type;
        type.create = [] { return std::make_unique<T>(); };
        CompositeFields<T> fields(type);
        T::describe(fields);
        return registerCompositeType(std::move(name), std::move(type));
    }
    bool registerCompositeType(std::string name, CompositeType type);
    bool hasComposite(std::string_view name) const;

    // --- actions ---
    // False (and a line) if the name is taken.
    bool addAction(std::string name);
    bool hasAction(std::string_view name) const;
    // Index of an action for wasPressedThisFrame, or -1 when unknown.
    int actionIndex(std::string_view name) const;
    // Resolves the binding now. On failure the binding is not added, one line
    // names the action and what failed, and the result is false.
    bool addBinding(std::string_view action, const BindingDesc& binding);

    // Reading an action that was never added is a programmer mistake.
    // Of several bindings the one with the greatest magnitude gives the value
    // (the first of equals). A direct axis control reads as (value, 0).
    Vec2 readVector2(std::string_view action) const;
    float readMagnitude(std::string_view action) const;
    float readMagnitude(int action) const;  // by actionIndex
    // A control bound directly to the action went down since beginFrame.
    bool wasPressedThisFrame(int action) const;
    // The bindings' display texts joined by " | ".
    std::string displayText(std::string_view action) const;

    // The composite of an action's binding, for inspection; null for a direct
    // binding or an index out of range.
    const Vector2Composite* bindingComposite(std::string_view action, std::size_t binding) const;

private:
    friend class CompositeContext;

    struct Control {
        std::string name;
        ControlKind kind = ControlKind::Axis;
        std::string displayText;
        Vec2 value;  // an axis keeps its value in x
        bool pressed = false;  // went down since the last beginFrame
    };
    struct Action {
        std::string name;
        std::vector<ResolvedBinding> bindings;
    };

    void report(const std::string& line) const;
    int findControl(std::string_view name) const;
    const Action* findAction(std::string_view name) const;
    Vec2 bindingValue(const ResolvedBinding& binding) const;
    float bindingMagnitude(const ResolvedBinding& binding) const;
    std::string bindingText(const ResolvedBinding& binding) const;

    ErrorSink sink_;
    std::vector<Control> controls_;
    std::vector<std::pair<std::string, CompositeType>> composites_;
    std::vector<Action> actions_;
    bool anyPressed_ = false;
};

}  // namespace engine
