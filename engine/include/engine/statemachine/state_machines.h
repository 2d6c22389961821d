// Runs the state machines of the current scene. One StateMachines object per
// engine, made before the first scene starts and kept while the engine runs
// scenes; every scene load starts the file's machines afresh in their initial
// states (stored variables keep their values: they live in the settings).
//
// When things happen, relative to the engine's frame:
//  - a machine enters its initial state after the scene's start-up steps;
//  - a scene event is handled when it is broadcast: each machine, in file
//    order, takes the first transition on that event of its current state
//    whose guard holds; an event broadcast by a machine's action is handled
//    once the current one is done, so every machine sees events in one order;
//  - transitions on a condition, on game time since the state was entered and
//    on the real clock reaching an epoch second are tested right after each
//    change of state and once per frame (in the frame steps), and the current
//    state's "during" actions run once per frame after them.
// Leaving a state runs its exit actions, then the transition's actions, then
// the new state's enter actions. Each change of state writes the trace line
// "state MACHINE FROM TO" ("-" as FROM for the initial state).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/result.h"
#include "engine/statemachine/machine.h"
#include "engine/statemachine/machine_catalog.h"

namespace engine {

class Registry;
class World;
struct SceneFile;

class StateMachines {
public:
    // Installs itself on `world` (scene set-up and event listener); registers
    // the classes below when they are not yet.
    StateMachines(World& world, MachineCatalog catalog);
    ~StateMachines();
    StateMachines(const StateMachines&) = delete;
    StateMachines& operator=(const StateMachines&) = delete;

    // Reads and checks the machines of the engine's loaded scene file; one
    // error line on failure (a bad scene file: exit 2 before the first frame).
    Status check();

    // Unix seconds of the real clock that "at" transitions and countdowns read.
    // The system clock unless set (tests and --epoch set a clock of their own).
    void setRealClock(std::function<std::int64_t()> clock) { realClock_ = std::move(clock); }
    std::int64_t realNow() const;

    // The current state of a machine of the running scene ("" when there is none).
    std::string_view stateOf(std::string_view machine) const;
    std::optional<Value> variable(std::string_view machine, std::string_view name) const;
    // { "MACHINE": { "state": "S", "variables": { "v": 3 } } } for the state dump.
    nlohmann::ordered_json dump() const;

    const MachineCatalog& catalog() const { return catalog_; }

    // Called by the scene's StateMachines component.
    void beginScene();
    void frame();

private:
    struct Run {
        const MachineDef* def = nullptr;
        int state = -1;
        double enteredAt = 0;       // game time
        std::vector<Value> locals;  // variables that are not stored
        int pendingGoTo = -1;
    };

    void handle(std::string_view event);
    void drain();
    void deliver(const std::string& event);
    void settle(std::size_t machine);
    void enter(std::size_t machine, int state, const TransitionDef* via);
    void takeTransition(std::size_t machine, const TransitionDef& t);
    bool ready(const Run& run, const TransitionDef& t) const;
    bool holds(const Run& run, const Condition& c) const;
    void runActions(std::size_t machine, const std::vector<ActionDef>& actions);
    void runAction(std::size_t machine, const ActionDef& a);
    Value evaluate(const Run& run, const ValueExpr& e) const;
    Value read(const Run& run, int variable) const;
    void write(Run& run, int variable, Value value);
    void format(const Run& run, const std::vector<TextPiece>& pieces, std::string& out) const;
    void fail(const Run& run, const std::string& what) const;

    World& world_;
    MachineCatalog catalog_;
    std::function<std::int64_t()> realClock_;
    // The real clock read once at the start of a frame's step: every machine
    // in that step sees the same second, and the clock is not asked again.
    std::optional<std::int64_t> frameNow_;
    std::shared_ptr<StateMachines*> alive_;  // read by the hooks left on the engine
    const SceneFile* checkedFile_ = nullptr;
    std::optional<MachineSet> set_;
    std::vector<Run> runs_;
    bool started_ = false;
    bool dispatching_ = false;
    // Broadcast, not yet handled, in order: the first `eventCount_` entries.
    // Entries are overwritten, not freed, so that a queued event takes no
    // allocation once the queue has held one as long.
    std::vector<std::string> events_;
    std::size_t eventCount_ = 0;
    std::vector<Value> inputsScratch_;  // a game action's inputs
    bool inputsInUse_ = false;
    std::string next_;  // the event being handled
    std::string textScratch_;
};

// The scene's own object that gives the machines their start and their frames.
class StateMachineHost : public Component {
public:
    // Reads null once the StateMachines are gone, so a scene that outlives them runs no machine.
    std::shared_ptr<StateMachines*> machines;
    void start() override;
    void update() override;
};

// A button's way to tell the machines something: its operation Send(EVENT)
// broadcasts EVENT as a scene event.
class EventSender : public Component {
public:
    void Send(const std::string& event);
};

// Registers "StateMachineHost" and "EventSender" (once; later calls do nothing).
void registerStateMachineComponents(Registry& registry);

}  // namespace engine
