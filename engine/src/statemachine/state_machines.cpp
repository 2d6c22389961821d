/*
 * Runs the state machines of a scene file: check() reads them into set_, and a host object put
 * into each scene calls beginScene() once and frame() on every update. Events arrive through the
 * world's listener, wait in one queue and go to each machine in turn. Whatever the cause, a change
 * of state runs through takeTransition() or a pending go-to into enter(), and settle() repeats
 * until nothing more is ready. Actions and conditions share evaluate(), read() and write(), which
 * hide whether a variable lives in the run or in Settings. While dispatching_ is set, new events
 * only queue, so no delivery starts inside another.
 */
#include "engine/statemachine/state_machines.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/core/number_text.h"
#include "engine/core/operation_call.h"
#include "engine/core/scene.h"
#include "engine/core/scene_file.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"
#include "engine/settings/settings.h"
#include "engine/statemachine/machine_reader.h"
#include "engine/ui/widgets.h"
#include "object_path.h"

namespace engine {

namespace {

// Changes of state one machine may make in one go before it is taken for a loop.
constexpr int kMaxStepsAtOnce = 64;
// Events that machines may send one another while one outside event is
// handled; machines that answer each other's events for ever stop here.
constexpr std::size_t kMaxEventsAtOnce = 1000;

// Text and bools count as 0 here; holds() compares those two kinds before it gets this far.
double asNumber(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* f = std::get_if<float>(&v)) return *f;
    return 0;
}

// The nearest whole number of 64 bits (NaN: 0).
std::int64_t clampToInt(double d) {
    if (!(d == d)) return 0;
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    // The largest 64-bit integer has no exact double, so the test is against 2^63 itself. A cast
    // from that value or above would be undefined, while -2^63 is exact and may be cast.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(d);
}

// a + b, held at the ends of the range rather than wrapping.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // was passed: the maximum plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // Taking away a negative number can only overflow upwards, and a positive one only downwards,
    // hence the test opposite to the one in saturatedSum().
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A value converted to what a variable of `type` holds (ints widen to floats).
Value as(ValueType type, Value v) {
    // Int to float is the one conversion made; other mismatches pass through unchanged, so callers
    // must supply the right type. Above 2^24 a float can't hold each whole number: 16777217
    // becomes 16777216.
    if (type == ValueType::Float && std::holds_alternative<std::int64_t>(v))
        return static_cast<float>(std::get<std::int64_t>(v));
    return v;
}

// JSON of the wrong kind, null included, gives the zero of the type: 0, 0.0, empty text or false.
// evaluate() relies on this for a field it can't find.
Value fromJson(const Json& j, ValueType type) {
    switch (type) {
        case ValueType::Int:
            // Tested before is_number_integer(), which is true for unsigned numbers as well.
            // Reading 2^63 as signed would wrap to a negative number; here it is capped at
            // 9223372036854775807.
            if (j.is_number_unsigned())
                return static_cast<std::int64_t>(
                    std::min<std::uint64_t>(j.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
            if (j.is_number_integer()) return j.get<std::int64_t>();
            return j.is_number() ? clampToInt(j.get<double>()) : std::int64_t{0};
        case ValueType::Float:
            return j.is_number() ? j.get<float>() : 0.0f;
        case ValueType::Text:
            return j.is_string() ? j.get<std::string>() : std::string();
        case ValueType::Bool:
            return j.is_boolean() && j.get<bool>();
    }
    return std::int64_t{0};
}

nlohmann::ordered_json toJson(const Value& v) {
    return std::visit([](const auto& x) { return nlohmann::ordered_json(x); }, v);
}

// Hours appear only when there are some, and they aren't cut into days: 65 gives "1:05", 3725
// gives "1:02:05" and 90000 gives "25:00:00". Times already past show "0:00".
std::string countdownText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    const long long h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
    return buf;
}

// The object at `path`, searched for again only when the tree has changed
// since it was found (names are fixed once objects are in a scene).
GameObject* findObject(const Scene& scene, std::string_view path, FoundObject& found) {
    // Both tests are needed: an equal count says the tree is as it was, and the reference must
    // still lead to an object. A failed search leaves an empty reference, so a missing object is
    // searched for again on each call.
    if (found.treeChanges == scene.treeChanges())
        if (GameObject* o = found.object.get()) return o;
    GameObject* o = findObjectPath(scene.roots(), path);
    found.treeChanges = scene.treeChanges();
    found.object = o ? o->ref() : ObjectRef();
    return o;
}

}  // namespace

const char* valueTypeName(ValueType type) {
    switch (type) {
        case ValueType::Int:
            return "int";
        case ValueType::Float:
            return "float";
        case ValueType::Text:
            return "text";
        case ValueType::Bool:
            return "bool";
    }
    return "?";
}

// The enumerators of ValueType must stand in the same order as the alternatives of Value, since
// the index is cast straight across.
ValueType typeOf(const Value& value) { return static_cast<ValueType>(value.index()); }

// The text form that resolveOperation() gets for an argument. Floats go through toCharsShortest()
// here, whereas valueText() writes them with Trace::number() for display.
std::string valueArgument(const Value& value) {
    if (const auto* f = std::get_if<float>(&value)) {
        char buf[32];
        const auto r = toCharsShortest(buf, buf + sizeof buf, *f);
        // The end comes from r.ptr because the buffer isn't relied on to be zero-terminated.
        return std::string(buf, r.ptr);
    }
    return valueText(value);
}

std::string valueText(const Value& value) {
    switch (typeOf(value)) {
        case ValueType::Int:
            return std::to_string(std::get<std::int64_t>(value));
        case ValueType::Float:
            return Trace::number(std::get<float>(value));
        case ValueType::Text:
            return std::get<std::string>(value);
        case ValueType::Bool:
            return std::get<bool>(value) ? "true" : "false";
    }
    return {};
}

// The callbacks given to the world hold only a weak reference to alive_, so they do nothing once
// this object is gone. The components are registered first because the scene setup needs the
// host's class info to create one.
StateMachines::StateMachines(World& world, MachineCatalog catalog)
    : world_(world), catalog_(std::move(catalog)), alive_(std::make_shared<StateMachines*>(this)) {
    registerStateMachineComponents(world_.registry());
    const ClassInfo* host = world_.registry().find("StateMachineHost");
    std::weak_ptr<StateMachines*> alive = alive_;
    // Each scene gets the machines' own object, after the file's objects.
    world_.addSceneSetup([alive, host](Scene& scene) {
        auto self = alive.lock();
        if (!self || !*self) return;
        StateMachines& machines = **self;
        // Everything of the previous scene goes, its undelivered events too. With started_ false,
        // events sent from here on wait in the queue until beginScene() has entered the initial
        // states.
        machines.runs_.clear();
        machines.started_ = false;
        machines.eventCount_ = 0;
        // Scenes without machines get no object of theirs.
        const SceneFile* file = machines.world_.sceneFile();
        if (!file || !file->extra.contains("machines")) return;
        auto object = std::make_unique<GameObject>("StateMachines");
        auto component = host->create();
        static_cast<StateMachineHost&>(*component).machines = self;
        object->addComponent(std::move(component));
        scene.adopt(std::move(object));
    });
    world_.setEventListener([alive](std::string_view event) {
        if (auto self = alive.lock(); self && *self) (*self)->handle(event);
    });
}

// Host components share ownership of alive_, so it can outlive this object. Clearing the pointer
// inside it is what tells them, and the setup callback, that there is nothing left to call.
StateMachines::~StateMachines() {
    *alive_ = nullptr;
    world_.setEventListener(nullptr);
}

// Success replaces the whole set, and no scene file counts as success. Runs point into set_, so
// those made from an earlier set must not be used after this; beginScene() builds new ones.
Status StateMachines::check() {
    const SceneFile* file = world_.sceneFile();
    if (!file) return {};
    auto r = readMachines(*file, world_.registry(), catalog_);
    if (!r) {
        // Forgetting the file makes beginScene() check it again and put the error in the trace,
        // and the empty set keeps its machines from running.
        checkedFile_ = nullptr;
        set_.reset();
        // One line whatever the file holds: names from the file may carry control characters.
        return Error{Trace::escaped(r.error())};
    }
    checkedFile_ = file;
    set_ = std::move(*r);
    return {};
}

// Unix seconds, from the time held for the current frame if there is one, then from realClock_ if
// set, then from the system clock.
std::int64_t StateMachines::realNow() const {
    if (frameNow_) return *frameNow_;
    if (realClock_) return realClock_();
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void StateMachines::beginScene() {
    if (checkedFile_ != world_.sceneFile()) {
        // A scene file loaded without check(): read it now, and run no machine of a bad one.
        if (Status checked = check(); !checked) world_.trace().error(checked.error());
    }
    runs_.clear();
    if (!set_) return;
    for (const MachineDef& def : set_->machines) {
        Run run;
        // A run borrows its definition from set_ and owns only its local values. Each variable
        // gets a slot, stored ones included, so that one index serves both def.variables and
        // locals.
        run.def = &def;
        for (const VariableDef& v : def.variables) run.locals.push_back(v.initial);
        runs_.push_back(std::move(run));
    }
    started_ = true;
    // Events must wait during this loop: machines further down the list haven't entered a state
    // yet, and deliver() would index their states with no valid number.
    dispatching_ = true;
    for (std::size_t m = 0; m < runs_.size(); ++m) {
        enter(m, runs_[m].def->initial, nullptr);
        settle(m);
    }
    dispatching_ = false;
    drain();  // events sent while the machines started (and before)
}

void StateMachines::frame() {
    if (!started_) return;
    // One reading serves the whole frame, so that conditions and countdowns of different machines
    // agree even if the second changes meanwhile. It is released only after drain(), because
    // events sent in this frame must see the same time.
    frameNow_ = realNow();
    dispatching_ = true;
    for (std::size_t m = 0; m < runs_.size(); ++m) {
        // Due transitions are taken before the "during" actions, so those belong to the state that
        // holds now. The second settle() takes up what these actions changed, without waiting for
        // the next frame.
        settle(m);
        runActions(m, runs_[m].def->states[static_cast<std::size_t>(runs_[m].state)].during);
        settle(m);
    }
    dispatching_ = false;
    drain();
    frameNow_.reset();
}

// Strings left from earlier events are assigned over to reuse their memory, so eventCount_, not
// events_.size(), says how many are waiting. Called while another event is being handled, this
// only queues, and the loop in drain() reaches the new event later.
void StateMachines::handle(std::string_view event) {
    if (eventCount_ < events_.size())
        events_[eventCount_].assign(event);
    else
        events_.emplace_back(event);
    ++eventCount_;
    drain();
}

void StateMachines::drain() {
    if (dispatching_ || !started_) return;
    dispatching_ = true;
    // By index: delivering may queue more. The queue keeps its storage.
    for (std::size_t i = 0; i < eventCount_; ++i) {
        // Events 0 to 999 have been delivered at this point. The ones behind them are dropped when
        // eventCount_ is reset below.
        if (i == kMaxEventsAtOnce) {
            world_.trace().error("machines: more than " + std::to_string(kMaxEventsAtOnce) +
                                 " events sent at once, the rest dropped from '" + events_[i] + "' on");
            break;
        }
        // Delivered from a copy: an action may send an event, which can make events_ grow and move
        // its strings while deliver() still compares against this one.
        next_ = events_[i];
        deliver(next_);
    }
    eventCount_ = 0;
    dispatching_ = false;
}

// Each machine takes at most one transition per event, the first in file order that matches and is
// ready. It settles before the next machine looks, so later machines see the variables as the
// earlier ones left them.
void StateMachines::deliver(const std::string& event) {
    for (std::size_t m = 0; m < runs_.size(); ++m) {
        const Run& run = runs_[m];
        const StateDef& state = run.def->states[static_cast<std::size_t>(run.state)];
        for (const TransitionDef& t : state.transitions) {
            if (t.trigger != TransitionDef::Trigger::Event || t.event != event || !ready(run, t)) continue;
            takeTransition(m, t);
            settle(m);
            // Leaving the loop is necessary, as `state` still refers to the state the machine was
            // in before the transition.
            break;
        }
    }
}

// Tells whether the time has come and all conditions hold. For event transitions the caller
// compares the name, since only conditions are looked at here.
bool StateMachines::ready(const Run& run, const TransitionDef& t) const {
    switch (t.trigger) {
        case TransitionDef::Trigger::GameTime:
            // The small allowance absorbs rounding in summed frame times: a wait of 2 seconds is
            // over at 1.9999999995, as adding 1e-9 takes it past 2.
            if (world_.time() - run.enteredAt + 1e-9 < t.seconds) return false;
            break;
        case TransitionDef::Trigger::RealTime:
            // epochVar must be an int variable holding Unix seconds. The transition is ready from
            // that second on, so a moment that passed while the game was closed is due at once.
            if (realNow() < std::get<std::int64_t>(read(run, t.epochVar))) return false;
            break;
        default:
            break;
    }
    for (const Condition& c : t.when)
        if (!holds(run, c)) return false;
    return true;
}

// Takes go-tos and transitions that need no event, one per pass, until none is ready. Passes 0 to
// 63 may act; the next one reports a loop and leaves the machine in its present state.
void StateMachines::settle(std::size_t m) {
    for (int step = 0;; ++step) {
        Run& run = runs_[m];
        if (step == kMaxStepsAtOnce) {
            fail(run, "more than " + std::to_string(kMaxStepsAtOnce) + " changes of state at once, stopped in '" +
                          run.def->states[static_cast<std::size_t>(run.state)].name + "'");
            return;
        }
        if (run.pendingGoTo >= 0) {
            const int target = run.pendingGoTo;
            // Cleared before the exit actions run, so that a go-to among those, or among the enter
            // actions, is kept for the next pass.
            run.pendingGoTo = -1;
            runActions(m, run.def->states[static_cast<std::size_t>(run.state)].exit);
            enter(m, target, nullptr);
            continue;
        }
        const TransitionDef* next = nullptr;
        for (const TransitionDef& t : run.def->states[static_cast<std::size_t>(run.state)].transitions)
            if (t.trigger != TransitionDef::Trigger::Event && ready(run, t)) {
                next = &t;
                break;
            }
        if (!next) return;
        takeTransition(m, *next);
    }
}

// A negative target means the actions run without leaving the state: no exit or enter actions, and
// enteredAt stays. Outside events, such a transition must make its own condition false, or
// settle() repeats it up to the limit. A target equal to the present state does leave and enter
// again, which restarts its timers.
void StateMachines::takeTransition(std::size_t m, const TransitionDef& t) {
    if (t.target < 0) {
        runActions(m, t.actions);
        return;
    }
    runActions(m, runs_[m].def->states[static_cast<std::size_t>(runs_[m].state)].exit);
    enter(m, t.target, &t);
}

// The caller has already run the exit actions of the old state. The transition's own actions come
// next, while the old state still counts as current, and the new state's enter actions last.
void StateMachines::enter(std::size_t m, int state, const TransitionDef* via) {
    Run& run = runs_[m];
    const std::string from = run.state < 0 ? "-" : run.def->states[static_cast<std::size_t>(run.state)].name;
    const StateDef& to = run.def->states[static_cast<std::size_t>(state)];
    if (world_.trace().enabled()) world_.trace().line("state", run.def->name + " " + from + " " + to.name);
    if (via) runActions(m, via->actions);
    runs_[m].state = state;
    // Set before the enter actions, so game-time waits count from the moment of entry.
    runs_[m].enteredAt = world_.time();
    runActions(m, to.enter);
}

// Stored variables are read from Settings each time, so changes made elsewhere are seen at once
// and machines using the same key share the value. A missing key gives the initial value without
// writing it.
Value StateMachines::read(const Run& run, int variable) const {
    const VariableDef& v = run.def->variables[static_cast<std::size_t>(variable)];
    if (!v.stored) return run.locals[static_cast<std::size_t>(variable)];
    const Settings& s = world_.get<Settings>();
    if (!s.hasKey(*v.stored)) return v.initial;
    switch (v.type) {
        case ValueType::Int:
            return s.getInt64(*v.stored, std::get<std::int64_t>(v.initial));
        case ValueType::Bool:
            return s.getInt64(*v.stored, 0) != 0;
        case ValueType::Text:
            return s.getString(*v.stored, "");
        case ValueType::Float: {
            const std::string text = s.getString(*v.stored, "");
            char* end = nullptr;
            const float f = std::strtof(text.c_str(), &end);
            // The whole text must be a number: "1.5" is read as such, while "1.5x" or empty text
            // falls back to the initial value.
            return end && *end == '\0' && !text.empty() ? f : std::get<float>(v.initial);
        }
    }
    return v.initial;
}

void StateMachines::write(Run& run, int variable, Value value) {
    const VariableDef& v = run.def->variables[static_cast<std::size_t>(variable)];
    value = as(v.type, std::move(value));
    if (!v.stored) {
        run.locals[static_cast<std::size_t>(variable)] = std::move(value);
        return;
    }
    Settings& s = world_.get<Settings>();
    // The key test matters because read() gives the initial value for a missing key; without it,
    // setting a variable to its initial value would never be stored.
    if (s.hasKey(*v.stored) && read(run, variable) == value) return;  // no write, no trace line
    switch (v.type) {
        case ValueType::Int:
            s.setInt64(*v.stored, std::get<std::int64_t>(value));
            break;
        case ValueType::Bool:
            s.setInt(*v.stored, std::get<bool>(value) ? 1 : 0);
            break;
        case ValueType::Text:
            s.setString(*v.stored, std::get<std::string>(value));
            break;
        case ValueType::Float: {
            char buf[32];
            // Nine significant digits bring back exactly the same float: 0.1f is stored as
            // "0.100000001".
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(std::get<float>(value)));
            s.setString(*v.stored, buf);
            break;
        }
    }
}

// Problems are reported through fail() and still give a value, so the action or condition carries
// on. The index variable of a table must be an int.
Value StateMachines::evaluate(const Run& run, const ValueExpr& e) const {
    switch (e.kind) {
        case ValueExpr::Kind::Literal:
            return e.literal;
        case ValueExpr::Kind::Variable:
            return read(run, e.index);
        case ValueExpr::Kind::GameValue:
            return catalog_.value(e.index).read();
        case ValueExpr::Kind::RealClock:
            return realNow();
        case ValueExpr::Kind::GameClock:
            return static_cast<float>(world_.time());
        case ValueExpr::Kind::TableItem: {
            const TableDef& table = run.def->tables[static_cast<std::size_t>(e.index)];
            const std::int64_t at = std::get<std::int64_t>(read(run, e.indexVar));
            if (at < 0 || static_cast<std::size_t>(at) >= table.items.size()) {
                fail(run, "table '" + table.name + "' has no item " + std::to_string(at));
                // The first item stands in for a bad index, which requires tables to have at least
                // one item.
                return table.items.front();
            }
            return table.items[static_cast<std::size_t>(at)];
        }
        case ValueExpr::Kind::Field: {
            GameObject* o = findObject(world_.scene(), e.object, e.found);
            const Component* c = o ? o->findComponentOfClass(e.className) : nullptr;
            const FieldInfo* f = c ? c->classInfo().findField(e.field) : nullptr;
            if (!f) {
                fail(run, "no " + e.className + "." + e.field + " on '" + e.object + "'");
                return fromJson(Json(), e.type);
            }
            return fromJson(f->write(*c), e.type);
        }
    }
    return std::int64_t{0};
}

namespace {
// An order test on two numbers of one kind (whole numbers compare exactly).
template <typename Number>
bool compared(Condition::Op op, Number a, Number b) {
    switch (op) {
        case Condition::Op::Equal:
            return a == b;
        case Condition::Op::NotEqual:
            return a != b;
        case Condition::Op::Less:
            return a < b;
        case Condition::Op::LessEqual:
            return a <= b;
        case Condition::Op::Greater:
            return a > b;
        case Condition::Op::GreaterEqual:
            return a >= b;
        // Not reached from holds(), which answers HasBit itself.
        case Condition::Op::HasBit:
            break;
    }
    return false;
}
}  // namespace

bool StateMachines::holds(const Run& run, const Condition& c) const {
    const Value l = evaluate(run, c.left), r = evaluate(run, c.right);
    using Op = Condition::Op;
    if (c.op == Op::HasBit) {
        const std::int64_t bit = std::get<std::int64_t>(r);
        // Bits 0 to 30 can be asked for, the range SetBit accepts; any other bit counts as not
        // set. With 5 on the left, bits 0 and 2 are set and bit 1 is not.
        return bit >= 0 && bit < 31 && ((std::get<std::int64_t>(l) >> bit) & 1) != 0;
    }
    // Equal gives l == r and NotEqual the opposite. Values of different types are never equal, as
    // the variants differ in index.
    if (typeOf(l) == ValueType::Text || typeOf(l) == ValueType::Bool) return (l == r) == (c.op == Op::Equal);
    if (typeOf(l) == ValueType::Int && typeOf(r) == ValueType::Int) {
        // Exactly, whatever their size (a double holds 53 bits).
        return compared(c.op, std::get<std::int64_t>(l), std::get<std::int64_t>(r));
    }
    return compared(c.op, asNumber(l), asNumber(r));
}

// Replaces what is in `out` but keeps its memory, which lets SetText reuse one scratch string.
void StateMachines::format(const Run& run, const std::vector<TextPiece>& pieces, std::string& out) const {
    out.clear();
    for (const TextPiece& p : pieces) {
        if (!p.value) {
            out += p.literal;
        } else if (p.counted) {
            const std::int64_t n = std::get<std::int64_t>(evaluate(run, *p.value));
            out += std::to_string(n);
            out += ' ';
            // Only exactly 1 takes the singular, so 0 and negative counts use p.many.
            out += n == 1 ? p.one : p.many;
        } else if (p.countdown) {
            // The value is the Unix second at which the countdown ends: with 1065 and a present
            // time of 1000 it shows "1:05".
            out += countdownText(saturatedDifference(std::get<std::int64_t>(evaluate(run, *p.value)), realNow()));
        } else {
            out += valueText(evaluate(run, *p.value));
        }
    }
}

// Only writes to the trace. The machine keeps its state and goes on with its next action.
void StateMachines::fail(const Run& run, const std::string& what) const {
    world_.trace().error("machines: " + run.def->name + ": " + what);
}

void StateMachines::runActions(std::size_t m, const std::vector<ActionDef>& actions) {
    for (const ActionDef& a : actions) runAction(m, a);
}

void StateMachines::runAction(std::size_t m, const ActionDef& a) {
    Run& run = runs_[m];
    using Kind = ActionDef::Kind;
    switch (a.kind) {
        case Kind::Set:
            write(run, a.variable, evaluate(run, a.value));
            return;
        case Kind::Add: {
            const Value now = read(run, a.variable);
            const Value by = evaluate(run, a.value);
            if (typeOf(now) == ValueType::Int && typeOf(by) == ValueType::Int) {
                // Whole numbers add exactly (Unix seconds among them).
                const std::int64_t was = std::get<std::int64_t>(now), amount = std::get<std::int64_t>(by);
                write(run, a.variable, a.negate ? saturatedDifference(was, amount) : saturatedSum(was, amount));
                return;
            }
            // At least one side isn't an int, so the sum is made in double and converted back to
            // the variable's type. An int variable loses the fraction: 5 plus 1.5 is stored as 6.
            const double amount = asNumber(by);
            const double sum = asNumber(now) + (a.negate ? -amount : amount);
            if (typeOf(now) == ValueType::Float)
                write(run, a.variable, static_cast<float>(sum));
            else
                write(run, a.variable, clampToInt(sum));
            return;
        }
        case Kind::SetBit: {
            const std::int64_t bit = std::get<std::int64_t>(evaluate(run, a.value));
            if (bit < 0 || bit > 30) return fail(run, "bit " + std::to_string(bit) + " is outside 0 to 30");
            // Adds the bit and leaves the others: setting bit 1 in 4 gives 6, and setting it again
            // changes nothing.
            write(run, a.variable, std::get<std::int64_t>(read(run, a.variable)) | (std::int64_t{1} << bit));
            return;
        }
        case Kind::Send:
            // Actions run with dispatching_ set, so the event comes back through handle() into the
            // queue and is delivered after the present work, to this machine too.
            world_.broadcast(a.event);
            return;
        case Kind::GoTo:
            // Only noted here. The remaining actions of the list still run, settle() makes the
            // change afterwards, and a later go-to replaces an earlier one.
            run.pendingGoTo = a.state;
            return;
        case Kind::Game: {
            if (a.gameAction < 0) return;  // ifPresent, and the game has no such action yet
            // The inputs' storage is kept for the next action; an action that
            // runs another one while it works gets a list of its own.
            std::vector<Value> own;
            std::vector<Value>& inputs = inputsInUse_ ? own : inputsScratch_;
            const bool outer = !inputsInUse_;
            inputsInUse_ = true;
            inputs.resize(a.inputs.size());
            for (std::size_t i = 0; i < a.inputs.size(); ++i) inputs[i] = read(run, a.inputs[i]);
            catalog_.action(a.gameAction).run(MachineActionCall{world_, run.def->name, inputs});
            // Only the call that took the shared list gives it back; an inner one doing so would
            // let the next action overwrite inputs still in use.
            if (outer) inputsInUse_ = false;
            return;
        }
        case Kind::Call: {
            Component* c = nullptr;
            if (a.object.empty()) {
                // Without an object name, the first component of the class found in the scene is
                // used.
                c = world_.scene().findFirstOfClass(a.className);
            } else if (GameObject* o = findObject(world_.scene(), a.object, a.found)) {
                c = o->findComponentOfClass(a.className);
            }
            if (!c) {
                if (a.ifPresent) return;
                return fail(run, "no " + a.className + (a.object.empty() ? " in the scene" : " on '" + a.object + "'"));
            }
            // Calls prepared in advance fit only the exact class they were resolved for, so a
            // component of another class, even a derived one, takes the slower path. There is one
            // call per table item, or the one at index 0 when the argument isn't a table item.
            if (!a.resolved.empty() && &c->classInfo() == a.resolvedOn) {
                std::int64_t at = 0;
                if (a.argument && a.argument->kind == ValueExpr::Kind::TableItem)
                    at = std::get<std::int64_t>(read(run, a.argument->indexVar));
                // An index off the table takes the path below, which reports it.
                if (at >= 0 && static_cast<std::size_t>(at) < a.resolved.size())
                    return invoke(*c, a.resolved[static_cast<std::size_t>(at)]);
            }
            // Resolves the operation by name with the argument as text. For an index off the
            // table, evaluate() reports it and gives the first item, and the call goes ahead with
            // that.
            auto call =
                resolveOperation(c->classInfo(), a.operation,
                                 a.argument ? std::optional(valueArgument(evaluate(run, *a.argument))) : std::nullopt);
            if (!call) return fail(run, a.className + ": " + call.error());
            invoke(*c, *call);
            return;
        }
        case Kind::Show:
        case Kind::Hide:
        case Kind::SetText:
        case Kind::Enable:
        case Kind::Disable: {
            GameObject* o = findObject(world_.scene(), a.object, a.found);
            if (!o) return fail(run, "no object '" + a.object + "'");
            if (a.kind == Kind::Show || a.kind == Kind::Hide) return o->setActive(a.kind == Kind::Show);
            if (a.kind == Kind::SetText) {
                Text* t = o->getComponent<Text>();
                if (!t) return fail(run, "no Text on '" + a.object + "'");
                // Texts rewritten every frame ("during") allocate nothing once warm.
                format(run, a.text, textScratch_);
                if (t->text != textScratch_) t->text = textScratch_;
                return;
            }
            Button* b = o->getComponent<Button>();
            if (!b) return fail(run, "no Button on '" + a.object + "'");
            b->interactable = a.kind == Kind::Enable;
            return;
        }
    }
}

// Empty for an unknown machine or one that hasn't entered a state. The view points into set_ and
// is valid only until check() replaces it.
std::string_view StateMachines::stateOf(std::string_view machine) const {
    for (const Run& run : runs_)
        if (run.def->name == machine && run.state >= 0)
            return run.def->states[static_cast<std::size_t>(run.state)].name;
    return {};
}

// Stored variables come from Settings as in read(). No value means that the machine or the
// variable is unknown.
std::optional<Value> StateMachines::variable(std::string_view machine, std::string_view name) const {
    for (const Run& run : runs_) {
        if (run.def->name != machine) continue;
        for (std::size_t i = 0; i < run.def->variables.size(); ++i)
            if (run.def->variables[i].name == name) return read(run, static_cast<int>(i));
    }
    return std::nullopt;
}

// Machines and variables keep the order of their definitions, as ordered_json doesn't sort its
// keys.
nlohmann::ordered_json StateMachines::dump() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const Run& run : runs_) {
        nlohmann::ordered_json vars = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < run.def->variables.size(); ++i)
            vars[run.def->variables[i].name] = toJson(read(run, static_cast<int>(i)));
        out[run.def->name] = {{"state", std::string(stateOf(run.def->name))}, {"variables", std::move(vars)}};
    }
    return out;
}

void StateMachineHost::start() {
    // Two tests, since the shared pointer may be empty, or may hold a null pointer once the
    // StateMachines object has been destroyed.
    if (machines && *machines) (*machines)->beginScene();
}

void StateMachineHost::update() {
    if (machines && *machines) (*machines)->frame();
}

void EventSender::Send(const std::string& event) { world().broadcast(event); }

// Looks each class up before adding it, so it may be called more than once on the same registry,
// as happens when a second StateMachines is made for a world.
void registerStateMachineComponents(Registry& registry) {
    if (!registry.find("StateMachineHost")) registry.add<StateMachineHost>("StateMachineHost");
    if (!registry.find("EventSender")) registry.add<EventSender>("EventSender").op("Send", &EventSender::Send);
}

}  // namespace engine
