/*
 * Keeps the state of named controls and answers what named actions read from them. Controls and
 * composite types are added first, then actions, then bindings, because addBinding resolves names
 * to indices at once and refuses unknown ones. Device code then sets values and presses, and
 * readers ask an action, which asks its bindings: a direct one looks at its control, a composite
 * one computes its value through a CompositeContext that maps part numbers to controls. Setup
 * errors are reported to the sink and return false; a wrong name or index at run time is mostly an
 * assert.
 */
#include "engine/input/input_system.h"

#include <cassert>
#include <cmath>
#include <iostream>

namespace engine {

// --- CompositeContext ---

const std::vector<int>* CompositeContext::controlsOf(int part) const {
    if (part == 0) return nullptr;  // a part field the system never filled
    assert(part > 0 && part <= partCount() && "part number out of range for this composite");
    if (part < 0 || part > partCount()) return nullptr;
    // Parts are numbered from 1, as addBinding hands them out, so part 1 is at index 0.
    return &binding_.partControls[static_cast<std::size_t>(part - 1)];
}

int CompositeContext::partCount() const { return static_cast<int>(binding_.partControls.size()); }

float CompositeContext::readFloat(int part) const {
    const std::vector<int>* controls = controlsOf(part);
    // A part that was declared but not bound reads as zero.
    if (controls == nullptr || controls->empty()) return 0.0f;
    float best = 0.0f;
    // The first control sets the result whatever its sign: -0.5 and -0.2 give -0.2, where starting
    // from 0 would wrongly give 0.
    bool first = true;
    for (int index : *controls) {
        const auto& control = system_.controls_[static_cast<std::size_t>(index)];
        assert(control.kind == ControlKind::Axis && "readFloat on a part bound to a stick");
        if (control.kind != ControlKind::Axis) continue;
        if (first || control.value.x > best) best = control.value.x;
        first = false;
    }
    return best;
}

Vec2 CompositeContext::readVector2(int part) const {
    const std::vector<int>* controls = controlsOf(part);
    if (controls == nullptr) return {};
    Vec2 best;
    // Lower than a vector's length can be, so the first stick is taken even at rest. On equal
    // lengths the earlier one stays.
    float bestLength = -1.0f;
    for (int index : *controls) {
        const auto& control = system_.controls_[static_cast<std::size_t>(index)];
        assert(control.kind == ControlKind::Stick && "readVector2 on a part bound to an axis");
        if (control.kind != ControlKind::Stick) continue;
        const float length = control.value.length();
        if (length > bestLength) {
            best = control.value;
            bestLength = length;
        }
    }
    return best;
}

std::string CompositeContext::displayText(int part) const {
    const std::vector<int>* controls = controlsOf(part);
    if (controls == nullptr || controls->empty()) return {};
    // With several controls on one part, only the first bound one is named.
    return system_.controls_[static_cast<std::size_t>(controls->front())].displayText;
}

// --- Vector2Composite ---

float Vector2Composite::evaluateMagnitude(CompositeContext& context) { return readValue(context).length(); }

// Joins the parts in their declared order. An unbound part still gets its slash: "w", nothing and
// "s" give "w//s".
std::string Vector2Composite::displayText(CompositeContext& context) {
    std::string text;
    for (int part = 1; part <= context.partCount(); ++part) {
        if (part > 1) text += '/';
        text += context.displayText(part);
    }
    return text;
}

// --- InputSystem ---

InputSystem::InputSystem() : sink_([](std::string_view line) { std::cerr << line << '\n'; }) {}

InputSystem::ErrorSink InputSystem::setErrorSink(ErrorSink sink) {
    assert(sink && "an error sink must be callable");
    // After the swap the parameter holds the former sink, which is returned so that the caller can
    // put it back later.
    std::swap(sink_, sink);
    return sink;
}

void InputSystem::report(const std::string& line) const { sink_(line); }

// Exact match by linear search. The index found is what bindings store, so controls must keep
// their places in the list once added.
int InputSystem::findControl(std::string_view name) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

const InputSystem::Action* InputSystem::findAction(std::string_view name) const {
    for (const Action& action : actions_) {
        if (action.name == name) return &action;
    }
    return nullptr;
}

bool InputSystem::addControl(std::string name, ControlKind kind, std::string displayText) {
    if (findControl(name) >= 0) {
        report("input: control '" + name + "' is already added");
        return false;
    }
    // A new control starts at rest and not pressed.
    controls_.push_back({std::move(name), kind, std::move(displayText), {}, false});
    return true;
}

bool InputSystem::hasControl(std::string_view name) const { return findControl(name) >= 0; }

void InputSystem::setAxis(std::string_view control, float value) {
    const int index = findControl(control);
    assert(index >= 0 && "setAxis on a control that was never added");
    if (index < 0) return;
    Control& c = controls_[static_cast<std::size_t>(index)];
    assert(c.kind == ControlKind::Axis && "setAxis on a stick control");
    if (c.kind != ControlKind::Axis) return;
    // Only the value changes: an axis moved this way does not count as pressed this frame. An axis
    // lives in x with y at zero, so that both kinds can be read as a Vec2.
    c.value = {value, 0.0f};
}

void InputSystem::setStick(std::string_view control, Vec2 value) {
    const int index = findControl(control);
    assert(index >= 0 && "setStick on a control that was never added");
    if (index < 0) return;
    Control& c = controls_[static_cast<std::size_t>(index)];
    assert(c.kind == ControlKind::Stick && "setStick on an axis control");
    if (c.kind != ControlKind::Stick) return;
    c.value = value;
}

// Sets the held value and the mark of a press in this frame. The mark is separate so that a press
// and release within one frame is still seen.
void InputSystem::pressControl(int control) {
    assert(control >= 0 && static_cast<std::size_t>(control) < controls_.size() && "pressControl out of range");
    Control& c = controls_[static_cast<std::size_t>(control)];
    assert(c.kind == ControlKind::Axis && "pressControl on a stick control");
    c.value = {1.0f, 0.0f};
    c.pressed = true;
    anyPressed_ = true;
}

void InputSystem::releaseControl(int control) {
    assert(control >= 0 && static_cast<std::size_t>(control) < controls_.size() && "releaseControl out of range");
    // The pressed mark stays until beginFrame, even though the value is back at zero.
    controls_[static_cast<std::size_t>(control)].value = {};
}

// Forgets the presses of the frame before, while held values stay. It has to run before the new
// frame's presses are delivered, or it would wipe them too.
void InputSystem::beginFrame() {
    // Saves the walk over all controls in frames that follow no press.
    if (!anyPressed_) return;
    for (Control& c : controls_) c.pressed = false;
    anyPressed_ = false;
}

bool InputSystem::controlPressedThisFrame(int control) const {
    // An index out of range, such as the -1 of a failed search, simply counts as not pressed.
    return control >= 0 && static_cast<std::size_t>(control) < controls_.size() &&
           controls_[static_cast<std::size_t>(control)].pressed;
}

bool InputSystem::registerCompositeType(std::string name, CompositeType type) {
    assert(type.create && "a composite type needs a factory");
    if (hasComposite(name)) {
        report("input: composite '" + name + "' is already registered");
        return false;
    }
    composites_.emplace_back(std::move(name), std::move(type));
    return true;
}

bool InputSystem::hasComposite(std::string_view name) const {
    for (const auto& entry : composites_) {
        if (entry.first == name) return true;
    }
    return false;
}

bool InputSystem::addAction(std::string name) {
    if (findAction(name) != nullptr) {
        report("input: action '" + name + "' is already added");
        return false;
    }
    // Actions are appended, so an index from actionIndex keeps pointing at the same action as more
    // are added.
    actions_.push_back({std::move(name), {}});
    return true;
}

bool InputSystem::hasAction(std::string_view name) const { return findAction(name) != nullptr; }

int InputSystem::actionIndex(std::string_view name) const {
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].name == name) return static_cast<int>(i);
    return -1;
}

// Looks at direct bindings only: a press on a control bound to a composite's part does not count
// here.
bool InputSystem::wasPressedThisFrame(int action) const {
    assert(action >= 0 && static_cast<std::size_t>(action) < actions_.size() && "wasPressedThisFrame out of range");
    for (const ResolvedBinding& binding : actions_[static_cast<std::size_t>(action)].bindings)
        if (binding.directControl >= 0 && controls_[static_cast<std::size_t>(binding.directControl)].pressed) return true;
    return false;
}

// Checks the whole description before it touches the action, so a refused binding leaves the
// action as it was.
bool InputSystem::addBinding(std::string_view actionName, const BindingDesc& desc) {
    Action* action = nullptr;
    for (Action& candidate : actions_) {
        if (candidate.name == actionName) action = &candidate;
    }
    const std::string where = "input: action '" + std::string(actionName) + "': ";
    if (action == nullptr) {
        report(where + "no such action");
        return false;
    }
    const bool direct = !desc.control.empty();
    const bool composite = !desc.composite.empty();
    // Equal means that both names are given or that neither is.
    if (direct == composite) {
        report(where + "a binding names either a control or a composite");
        return false;
    }

    ResolvedBinding resolved;
    if (direct) {
        if (!desc.parts.empty() || !desc.parameters.empty()) {
            report(where + "direct binding '" + desc.control + "' has parts or parameters");
            return false;
        }
        resolved.directControl = findControl(desc.control);
        if (resolved.directControl < 0) {
            report(where + "unknown control '" + desc.control + "'");
            return false;
        }
        action->bindings.push_back(std::move(resolved));
        return true;
    }

    const CompositeType* type = nullptr;
    for (const auto& entry : composites_) {
        if (entry.first == desc.composite) type = &entry.second;
    }
    if (type == nullptr) {
        report(where + "unknown composite '" + desc.composite + "'");
        return false;
    }
    const std::string whereComposite = where + "composite '" + desc.composite + "': ";

    // One list for each declared part, so parts that the description leaves out stay empty and
    // read as zero.
    resolved.partControls.resize(type->parts.size());
    for (const PartBinding& part : desc.parts) {
        // The part count stands for "not found", since valid slots end one below it.
        std::size_t slot = type->parts.size();
        for (std::size_t i = 0; i < type->parts.size(); ++i) {
            if (type->parts[i].name == part.part) slot = i;
        }
        if (slot == type->parts.size()) {
            report(whereComposite + "unknown part '" + part.part + "'");
            return false;
        }
        const int control = findControl(part.control);
        if (control < 0) {
            report(whereComposite + "part '" + part.part + "': unknown control '" + part.control + "'");
            return false;
        }
        // Checked here because readFloat skips sticks and readVector2 skips axes, so a mismatch
        // would otherwise just read as zero.
        if (controls_[static_cast<std::size_t>(control)].kind != type->parts[slot].expects) {
            const bool wantsStick = type->parts[slot].expects == ControlKind::Stick;
            report(whereComposite + "part '" + part.part + "' expects " + (wantsStick ? "a stick" : "an axis") +
                   ", control '" + part.control + "' is " + (wantsStick ? "an axis" : "a stick"));
            return false;
        }
        // Naming a part again adds another control to it; reads then take the strongest of them.
        resolved.partControls[slot].push_back(control);
    }
    for (const ParameterBinding& parameter : desc.parameters) {
        bool known = false;
        for (const auto& declared : type->parameters) known = known || declared.name == parameter.name;
        if (!known) {
            report(whereComposite + "unknown parameter '" + parameter.name + "'");
            return false;
        }
    }

    // Only now that everything resolved is an instance made and filled.
    resolved.composite = type->create();
    for (std::size_t i = 0; i < type->parts.size(); ++i) {
        // The number is one above the slot, because 0 is kept for a part field that was never
        // filled.
        type->parts[i].assign(*resolved.composite, static_cast<std::int32_t>(i + 1));
    }
    // Each name was checked above, so each finds its declaration. Parameters not given keep what
    // the factory set.
    for (const ParameterBinding& parameter : desc.parameters) {
        for (const auto& declared : type->parameters) {
            if (declared.name == parameter.name) declared.assign(*resolved.composite, parameter.value);
        }
    }
    action->bindings.push_back(std::move(resolved));
    return true;
}

Vec2 InputSystem::bindingValue(const ResolvedBinding& binding) const {
    if (binding.composite) {
        // The composite holds only part numbers; the context built for this call ties them to this
        // binding's controls.
        CompositeContext context(*this, binding);
        return binding.composite->readValue(context);
    }
    return controls_[static_cast<std::size_t>(binding.directControl)].value;
}

float InputSystem::bindingMagnitude(const ResolvedBinding& binding) const {
    if (binding.composite) {
        CompositeContext context(*this, binding);
        return binding.composite->evaluateMagnitude(context);
    }
    // Length drops the sign, so an axis at -0.5 competes with magnitude 0.5.
    return controls_[static_cast<std::size_t>(binding.directControl)].value.length();
}

std::string InputSystem::bindingText(const ResolvedBinding& binding) const {
    if (binding.composite) {
        CompositeContext context(*this, binding);
        return binding.composite->displayText(context);
    }
    return controls_[static_cast<std::size_t>(binding.directControl)].displayText;
}

// The strongest binding supplies the whole value; bindings are not added together. On a tie the
// earlier one wins: magnitudes 0.4, 1 and 1 pick the second.
Vec2 InputSystem::readVector2(std::string_view actionName) const {
    const Action* action = findAction(actionName);
    assert(action != nullptr && "readVector2 of an action that was never added");
    if (action == nullptr) return {};
    const ResolvedBinding* best = nullptr;
    float bestMagnitude = 0.0f;
    for (const ResolvedBinding& binding : action->bindings) {
        const float magnitude = bindingMagnitude(binding);
        if (best == nullptr || magnitude > bestMagnitude) {
            best = &binding;
            bestMagnitude = magnitude;
        }
    }
    // The winner is evaluated again for its value, so a composite's readValue must give the same
    // result when called twice on unchanged controls.
    return best == nullptr ? Vec2{} : bindingValue(*best);
}

// The largest magnitude among the bindings, or 0 for an action without bindings. Taking an index
// spares a caller the search by name.
float InputSystem::readMagnitude(int actionIndex) const {
    assert(actionIndex >= 0 && static_cast<std::size_t>(actionIndex) < actions_.size() && "readMagnitude out of range");
    float best = 0.0f;
    for (const ResolvedBinding& binding : actions_[static_cast<std::size_t>(actionIndex)].bindings) {
        const float magnitude = bindingMagnitude(binding);
        if (magnitude > best) best = magnitude;
    }
    return best;
}

float InputSystem::readMagnitude(std::string_view actionName) const {
    const int index = actionIndex(actionName);
    assert(index >= 0 && "readMagnitude of an action that was never added");
    // Without asserts an unknown action reads as 0 instead of indexing with -1.
    return index < 0 ? 0.0f : readMagnitude(index);
}

// Lists the bindings in the order they were added, such as "space | gamepad buttonSouth".
std::string InputSystem::displayText(std::string_view actionName) const {
    const Action* action = findAction(actionName);
    assert(action != nullptr && "displayText of an action that was never added");
    if (action == nullptr) return {};
    std::string text;
    for (std::size_t i = 0; i < action->bindings.size(); ++i) {
        if (i > 0) text += " | ";
        text += bindingText(action->bindings[i]);
    }
    return text;
}

// Null for an unknown action, a binding number past the end or a direct binding. The input system
// keeps ownership of what is returned.
const Vector2Composite* InputSystem::bindingComposite(std::string_view actionName, std::size_t binding) const {
    const Action* action = findAction(actionName);
    if (action == nullptr || binding >= action->bindings.size()) return nullptr;
    return action->bindings[binding].composite.get();
}

}  // namespace engine
