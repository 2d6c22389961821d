// The state-machine facility on hand-written scenes: transitions on events,
// conditions, game time and the real clock; the actions; stored variables
// across a reload and a restart; and machines refused when the file is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"
#include "support/trace_details.h"

namespace {

namespace fs = std::filesystem;

// What the machines call: "Add" and "Say" record their argument, "amount" is read as a field.
class Probe : public engine::Component {
public:
    // Starts at 7 because the machines compare against it: 3 < 7 holds in the conditions test, and
    // a guard of "< 7" stays closed until a Probe with a smaller amount takes this one's place.
    std::int32_t amount = 7;
    // One list for Add, Say and Ping, so a test can check the order across different operations
    // and not just how often each ran.
    std::vector<std::string> calls;
    void Add(std::int32_t n) { calls.push_back("Add " + std::to_string(n)); }
    void Say(const std::string& s) { calls.push_back("Say " + s); }
    void Ping() { calls.push_back("Ping"); }
    // Kept apart from calls so the float can be compared exactly instead of through its text form.
    float scaled = 0;
    void Scale(float f) { scaled = f; }
};

// Global because catalog() is static and its action captures nothing, so the log has no fixture to
// live in. SetUp empties it, which keeps one test's entries out of the next.
std::vector<std::string> g_actionLog;  // what the test's own game action was handed

// A test calls start(), or load() when it expects a refusal, then drives the engine with frames(),
// send() or the clock in `now`, and reads results back through state(), var(), text() and
// traced(). Each load builds a new engine in the same directory, so stored settings carry over
// within a test but not between tests.
class Machines : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // modifiable string and is read back only after the call.
        std::string pattern = (fs::temp_directory_path() / "zigzag-machines-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        g_actionLog.clear();
    }
    void TearDown() override {
        // The engine works in this directory, so it is taken down before the directory is deleted.
        stop();
        std::error_code ec;
        // The overload with an error code does not throw, so a failed clean-up cannot end the test
        // run.
        fs::remove_all(dir, ec);
    }
    // The machines were built on a reference to the engine and must go first. The directory stays,
    // so a later load() finds the settings written so far. Calling this with nothing built is
    // harmless, as resetting an empty pointer does nothing.
    void stop() {
        machines.reset();
        engine.reset();
    }

    // Splices the argument in unquoted, so it must be a complete JSON array. Clicking "Go" runs
    // Send on the Sender object with "Pressed", which is how that event becomes known without
    // being in the catalog.
    static std::string scene(const std::string& machinesJson) {
        return R"({ "name": "test", "objects": [
            { "name": "Box", "components": [ { "class": "Probe" } ] },
            { "name": "Panel", "children": [
                { "name": "Label", "components": [ { "class": "Text", "text": "" } ] },
                { "name": "Go", "components": [ { "class": "Button", "onClick": [
                    { "object": "Sender", "class": "EventSender", "operation": "Send", "argument": "Pressed" } ] } ] } ] },
            { "name": "Sender", "components": [ { "class": "EventSender" } ] } ],
          "machines": )" +
               machinesJson + " }";
    }

    // Lists just "Go" and "Stop" as the game's events. The others the tests use, such as "Pressed"
    // and "Echo", are known because a button or a machine in the scene sends them.
    static engine::MachineCatalog catalog() {
        engine::MachineCatalog c;
        c.addEvents({"Go", "Stop"});
        // A constant, so guards on it have a fixed outcome: "level > 10" fails and "level == 4"
        // holds.
        c.addValue("level", engine::ValueType::Int, [] { return engine::Value{std::int32_t{4}}; });
        // The example of a game action: it reads two variables and is done.
        c.addAction("Record", {{"what", engine::ValueType::Text}, {"howMuch", engine::ValueType::Float}},
                    [](const engine::MachineActionCall& call) {
                        // Inputs are fetched by their position in the list above: 0 is "what", 1
                        // is "howMuch". Reordering that list means changing these indexes too.
                        // With "score" and 2.5 in machine First the line reads "First: score
                        // 2.50".
                        g_actionLog.push_back(call.machine + ": " + call.textInput(0) + " " +
                                              engine::valueText(engine::Value{call.floatInput(1)}));
                    });
        return c;
    }

    // Builds an engine over `machinesJson`; returns the reading error, if any.
    engine::Status load(const std::string& machinesJson) {
        // Ends the engine of an earlier load first, since some tests load several times and two
        // engines would otherwise share the data directory and the output stream.
        stop();
        { std::ofstream(dir / "scene.json") << scene(machinesJson); }
        // Drops the earlier engine's trace, so traced() counts lines from the current engine
        // alone.
        out.str("");
        engine::EngineDesc desc;
        desc.assetDir = dir;
        // The same path for each load in a test, which is what lets a second engine read what the
        // first one stored.
        desc.dataDir = dir / "data";
        desc.trace = true;
        // Normal and error output share one stream, so traced() has a single text to search.
        desc.out = &out;
        desc.err = &out;
        engine = std::make_unique<engine::Engine>(std::move(desc));
        // Classes are registered before the scene is loaded, because the scene and its machines
        // refer to them and their operations by name.
        engine::registerEngineComponents(engine->registry());
        engine->registry()
            .add<Probe>("Probe")
            .field("amount", &Probe::amount)
            .op("Add", &Probe::Add)
            .op("Say", &Probe::Say)
            .op("Ping", &Probe::Ping)
            .op("Scale", &Probe::Scale);
        machines = std::make_unique<engine::StateMachines>(*engine, catalog());
        // Captures the fixture, not the value, so a test moves the clock just by assigning `now`.
        machines->setRealClock([this] { return now; });
        // Failure can come from loading or from the check that follows. The first error is
        // returned, and the tests for refused files compare its text.
        if (engine::Status loaded = engine->loadSceneFile(dir / "scene.json"); !loaded) return loaded;
        return machines->check();
    }
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void. Tests
    // that expect a refusal call load() instead.
    void start(const std::string& machinesJson) {
        const engine::Status loaded = load(machinesJson);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        // Entering the initial state and taking transitions that already hold happens in here.
        // Tests rely on that when they read the state straight after start() without running a
        // frame.
        engine->startScene();
    }
    // One frame advances game time by 1/60 s, so 30 frames make half a second.
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->runFrame();
    }
    // The event is handled before this returns, including events that machines send in answer, so
    // tests check the result on the next line without a frame.
    void send(const std::string& event) { engine->broadcast(event); }
    std::string state(const std::string& machine) const { return std::string(machines->stateOf(machine)); }
    // A missing variable is recorded as a failure with its name, and a default Value is returned
    // so that the test can go on instead of reading an empty optional.
    engine::Value var(const std::string& machine, const std::string& name) const {
        auto v = machines->variable(machine, name);
        EXPECT_TRUE(v.has_value()) << machine << "." << name;
        return v.value_or(engine::Value{});
    }
    // Needs a Probe in the scene. The reference lasts only as long as that component, so fetch it
    // again after a reload or after Box is removed.
    Probe& probe() { return *engine->scene().findFirst<Probe>(); }
    // The object must exist and carry a Text. With two objects of one name, the first one depth
    // first is read.
    std::string text(const std::string& name) {
        return engine->scene().findObject(name)->getComponent<engine::Text>()->text;
    }
    std::vector<std::string> traced(const char* kind) const { return test_support::tracedDetails(out.str(), kind); }

    fs::path dir;
    // The engine holds a pointer to this stream, so it is declared before the engine and destroyed
    // after it.
    std::ostringstream out;
    // Unix seconds handed to the machines as the real clock. It stands still unless a test changes
    // it, so running frames does not bring an "at" transition closer.
    std::int64_t now = 1'000'000;
    std::unique_ptr<engine::Engine> engine;
    // Declared after the engine, so that even without stop() it is destroyed first.
    std::unique_ptr<engine::StateMachines> machines;
};

TEST_F(Machines, AnEventLeavesTheStateThenRunsTheTransitionThenEntersTheNext) {
    start(R"([ { "name": "M", "variables": { "log": { "type": "text" } }, "initial": "A", "states": {
        "A": { "exit": [ { "call": { "object": "Box", "class": "Probe", "operation": "Say", "argument": "exit A" } } ],
               "transitions": [ { "on": "Stop", "when": ["level", ">", 10], "to": "B" },
                                { "on": "Go", "to": "B",
                                  "do": [ { "call": { "class": "Probe", "operation": "Say", "argument": "go" } } ] } ] },
        "B": { "enter": [ { "call": { "object": "Box", "class": "Probe", "operation": "Say", "argument": "enter B" } } ],
               "transitions": [ { "on": "Go", "do": [ { "call": { "class": "Probe", "operation": "Ping" } } ] } ] } } } ])");
    EXPECT_EQ(state("M"), "A");
    // level is 4, so "level > 10" is false and the event is dropped without leaving A.
    send("Stop");  // its guard does not hold
    EXPECT_EQ(state("M"), "A");
    send("Go");
    EXPECT_EQ(state("M"), "B");
    EXPECT_EQ(probe().calls, (std::vector<std::string>{"Say exit A", "Say go", "Say enter B"}));
    send("Go");  // a transition without "to" stays: no exit, no enter
    EXPECT_EQ(probe().calls.back(), "Ping");
    // Entering the initial state is traced with "-" as the state before. The second "Go" adds no
    // line, because a transition without "to" is not a change of state.
    EXPECT_EQ(traced("state"), (std::vector<std::string>{"M - A", "M A B"}));
}

TEST_F(Machines, ConditionsCompareVariablesTablesGameValuesAndFields) {
    struct Case {
        const char* when;
        bool holds;
    };
    // The values come from the machine below: prices[3] is 40, and Probe's amount is 7. "flag" has
    // no value and starts false, so "!= true" holds. Whole numbers compare with fractions, as in 3
    // < 3.5. In the last row a list of conditions needs all of them: n is 3, but the name is Ann,
    // not Bob.
    const Case cases[] = {
        {R"(["n", "==", 3])", true},
        {R"(["n", "!=", 3])", false},
        {R"(["n", "<", 3.5])", true},
        {R"(["n", ">=", {"var": "big"}])", false},
        {R"(["n", "hasBit", 1])", true},  // 3 = 0b11
        {R"(["n", "hasBit", 2])", false},
        {R"(["name", "==", "Ann"])", true},
        {R"(["flag", "!=", true])", true},
        {R"(["f", ">", 0.25])", true},
        {R"(["level", "==", 4])", true},
        {R"([{"table": "prices", "at": "n"}, "==", 40])", true},
        {R"(["n", "<", {"field": "amount", "class": "Probe", "object": "Box"}])", true},
        {R"([["n", "==", 3], ["name", "==", "Bob"]])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        // The guarded transition stands before one with "after": 0, which is always ready. The
        // first that holds wins, so "No" shows that the condition was evaluated and found false,
        // not that nothing has happened yet.
        start(R"([ { "name": "M", "variables": {
                "n": { "type": "int", "value": 3 }, "big": { "type": "int", "value": 9 },
                "name": { "type": "text", "value": "Ann" }, "flag": { "type": "bool" },
                "f": { "type": "float", "value": 0.5 } },
              "tables": { "prices": [10, 20, 30, 40] },
              "initial": "Test", "states": {
                "Test": { "transitions": [ { "when": )" +
              std::string(c.when) + R"(, "to": "Yes" },
                                           { "after": 0, "to": "No" } ] },
                "Yes": {}, "No": {} } } ])");
        EXPECT_EQ(state("M"), c.holds ? "Yes" : "No");
    }
}

TEST_F(Machines, GameTimeCountsFromEnteringTheStateAndTheRealClockOnlyForward) {
    start(R"([ { "name": "Timer", "initial": "Wait", "states": {
                   "Wait": { "transitions": [ { "after": 0.5, "to": "Rang" } ] }, "Rang": {} } },
               { "name": "Refill", "variables": { "due": { "type": "int", "value": 1000060 } },
                 "initial": "Waiting", "states": {
                   "Waiting": { "transitions": [ { "at": "due", "to": "Done" } ] }, "Done": {} } } ])");
    frames(29);  // 29/60 s of game time
    EXPECT_EQ(state("Timer"), "Wait");
    // 31/60 s in all. The checks sit one frame either side of the half second, so rounding in the
    // summed frame times cannot decide the result.
    frames(2);
    EXPECT_EQ(state("Timer"), "Rang");

    // One second before "due", which is 1000060.
    now = 1'000'059;
    frames(1);
    EXPECT_EQ(state("Refill"), "Waiting");
    now = 1'000'000 - 86'400;  // the clock set back a day grants nothing
    frames(1);
    EXPECT_EQ(state("Refill"), "Waiting");
    // Exactly the due second: reaching it is enough, the clock need not pass it.
    now = 1'000'060;
    frames(1);
    EXPECT_EQ(state("Refill"), "Done");
}

// An int holds 64 bits: the real clock past 2^31 - 1 (2038-01-19 03:14:07
// UTC) is read whole, sums are exact, and at the ends of the range they stop
// rather than wrap.
TEST_F(Machines, IntsHoldUnixTimesPast2038AndStopAtTheEndsOfTheirRange) {
    // Thirty seconds below the 32-bit limit, so that adding 60 gives 2147483677, which no longer
    // fits in 32 bits.
    now = 2'147'483'647 - 30;
    // "big" is 807 below the largest 64-bit value and "small" 808 above the smallest, so a step of
    // 10000 overshoots both ends. "Set" does its sums on entry and leaves at once, and "Waiting"
    // then rewrites the label each frame.
    const std::string json = R"([ { "name": "Clock", "variables": {
            "due": { "type": "int", "stored": "Due" },
            "big": { "type": "int", "value": 9223372036854775000 },
            "small": { "type": "int", "value": -9223372036854775000 }, "rangAt": { "type": "int" } },
          "initial": "Set", "states": {
            "Set": { "enter": [ { "set": "due", "to": { "clock": "real" } }, { "add": "due", "by": 60 },
                                { "add": "big", "by": 10000 }, { "subtract": "small", "by": 10000 } ],
                     "transitions": [ { "after": 0, "to": "Waiting" } ] },
            "Waiting": { "during": [ { "text": "Panel/Label", "value": "{countdown:due}" } ],
                         "transitions": [ { "at": "due", "to": "Rang" } ] },
            "Rang": { "enter": [ { "set": "rangAt", "to": { "clock": "real" } } ] } } } ])";
    start(json);
    // "during" actions run with a frame, so the label is empty until one has passed.
    frames(1);
    EXPECT_EQ(var("Clock", "due"), engine::Value{std::int64_t{2'147'483'677}});
    // The settings key is the name given in "stored", "Due", not the variable's own name. It is
    // read with the 64-bit getter because the value does not fit an int32.
    EXPECT_EQ(engine->settings().getInt64("Due", 0), 2'147'483'677);
    EXPECT_EQ(var("Clock", "big"), engine::Value{std::numeric_limits<std::int64_t>::max()});
    EXPECT_EQ(var("Clock", "small"), engine::Value{std::numeric_limits<std::int64_t>::min()});
    // due - now = 2147483677 - 2147483617 = 60 seconds.
    EXPECT_EQ(text("Label"), "1:00");
    now = std::int64_t{2'147'483'647} + 1;  // past 32 bits, not yet due
    frames(3);
    EXPECT_EQ(state("Clock"), "Waiting");
    // 2147483677 - 2147483648 = 29 seconds. A clock cut to 32 bits would be negative here and give
    // a far longer countdown.
    EXPECT_EQ(text("Label"), "0:29");
    now = 2'147'483'677;
    frames(1);
    EXPECT_EQ(state("Clock"), "Rang");
    EXPECT_EQ(var("Clock", "rangAt"), engine::Value{std::int64_t{2'147'483'677}}) << "the clock read whole";

    // A literal past 64 bits is refused when the file is read.
    const engine::Status refused = load(R"([ { "name": "M", "variables": {
            "n": { "type": "int", "value": 9223372036854775808 } }, "initial": "A", "states": { "A": {} } } ])");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("variable 'n': value: number out of range"), std::string::npos) << refused.error();
}

TEST_F(Machines, StoredVariablesLiveInTheSettingsAcrossAReloadAndARestart) {
    const std::string json = R"([ { "name": "Count", "variables": {
            "kept": { "type": "int", "value": 10, "stored": "Kept" },
            "name": { "type": "text", "value": "none", "stored": "KeptName" },
            "ratio": { "type": "float", "value": 0.5, "stored": "KeptRatio" },
            "local": { "type": "int" } },
          "initial": "Idle", "states": { "Idle": { "transitions": [ { "on": "Go", "do": [
              { "add": "kept", "by": 5 }, { "add": "local", "by": 1 }, { "set": "name", "to": "Ann" },
              { "add": "ratio", "by": 0.25 } ] } ] } } } ])";
    start(json);
    // The default comes from the machine's description, not from the settings, which is why the
    // key is still absent on the next check.
    EXPECT_EQ(var("Count", "kept"), engine::Value{std::int32_t{10}}) << "the default while nothing is stored";
    EXPECT_FALSE(engine->settings().hasKey("Kept")) << "reading writes nothing";
    send("Go");
    frames(1);
    // 10 + 5: the first change starts from the default and is what creates the key.
    EXPECT_EQ(engine->settings().getInt("Kept", 0), 15);

    // Same engine, same settings, but the machines start again: "kept" is read back as 15 while
    // "local", which had reached 1, returns to 0.
    engine->reloadScene();
    frames(1);
    EXPECT_EQ(var("Count", "kept"), engine::Value{std::int32_t{15}});
    EXPECT_EQ(var("Count", "local"), engine::Value{std::int32_t{0}}) << "unstored variables start afresh";

    // Destroys the engine but leaves the data directory, so the next values can come only from the
    // file.
    stop();  // the process ends; a new one reads the file
    start(json);
    EXPECT_EQ(var("Count", "kept"), engine::Value{std::int32_t{15}});
    EXPECT_EQ(var("Count", "name"), engine::Value{std::string("Ann")});
    // 0.5 + 0.25 has an exact binary form, so comparing with == is sound even after a trip through
    // the file.
    EXPECT_EQ(var("Count", "ratio"), engine::Value{0.75f});
}

TEST_F(Machines, ActionsReachComponentsWidgetsEventsAndGameActions) {
    now = 1'000'000;
    start(R"([
      { "name": "First", "variables": { "n": { "type": "int", "value": 2 }, "due": { "type": "int", "value": 1000125 },
                                        "what": { "type": "text", "value": "score" }, "much": { "type": "float", "value": 2.5 },
                                        "tenth": { "type": "float", "value": 0.1 } },
        "tables": { "word": ["zero", "one", "two"] },
        "initial": "Idle", "states": {
          "Idle": { "transitions": [ { "on": "Pressed", "to": "Busy" } ] },
          "Busy": { "enter": [
              { "call": { "object": "Box", "class": "Probe", "operation": "Add", "argument": { "var": "n" } } },
              { "call": { "class": "Probe", "operation": "Say", "argument": { "table": "word", "at": "n" } } },
              { "call": { "class": "Probe", "operation": "Scale", "argument": { "var": "tenth" } } },
              { "text": "Panel/Label", "value": "{n} is {word[n]}, {countdown:due} left, level {level}" },
              { "hide": "Go" }, { "disable": "Go" },
              { "setBit": "n", "bit": 3 },
              { "run": "Record", "with": { "what": "what", "howMuch": "much" } },
              { "send": "Echo" },
              { "goto": "Done" } ] },
          "Done": {} } },
      { "name": "Second", "variables": { "seen": { "type": "text" } }, "initial": "Idle", "states": {
          "Idle": { "transitions": [
              { "on": "Echo", "when": ["seen", "==", "Pressed"], "to": "Heard" },
              { "on": "Pressed", "do": [ { "set": "seen", "to": "Pressed" } ] } ] },
          "Heard": {} } } ])");
    // No frame is run in this test. The click sends "Pressed" through the Sender object, and
    // everything checked below happens inside this call.
    engine->scene().findObject("Go")->getComponent<engine::Button>()->click();
    // n is 2, so Add receives 2 and word[2] is "two". The second call names no object and still
    // reaches the Probe on Box.
    EXPECT_EQ(probe().calls, (std::vector<std::string>{"Add 2", "Say two"}));
    EXPECT_EQ(probe().scaled, 0.1f) << "a float reaches the operation exactly";
    // The text was made before setBit changed n, so it shows 2 and not 10. The countdown is
    // 1000125 - 1000000 = 125 seconds, or 2:05.
    EXPECT_EQ(text("Label"), "2 is two, 2:05 left, level 4");
    EXPECT_FALSE(engine->scene().findObject("Go")->activeSelf());
    EXPECT_FALSE(engine->scene().findObject("Go")->getComponent<engine::Button>()->interactable);
    // Bit 3 is worth 8, and 2 | 8 = 10.
    EXPECT_EQ(var("First", "n"), engine::Value{std::int32_t{10}});
    EXPECT_EQ(g_actionLog, (std::vector<std::string>{"First: score 2.50"}));
    EXPECT_EQ(state("First"), "Done") << "goto, after the rest of the actions";
    // "Echo" waited until every machine had seen "Pressed".
    EXPECT_EQ(state("Second"), "Heard");
    EXPECT_EQ(traced("event"), (std::vector<std::string>{"Pressed", "Echo"}));
}

TEST_F(Machines, ATransitionLoopIsStoppedAndReported) {
    // Both transitions are ready at once, so the loop already runs while the scene starts. That
    // start() returns at all is part of what is tested.
    start(R"([ { "name": "Spin", "initial": "A", "states": {
        "A": { "transitions": [ { "after": 0, "to": "B" } ] },
        "B": { "transitions": [ { "after": 0, "to": "A" } ] } } } ])");
    const auto errors = traced("error");
    // Must stop the test on failure, because errors[0] is read next. One line is expected for the
    // whole loop, not one for each change.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("machines: Spin: more than 64 changes of state at once"), std::string::npos) << errors[0];
}

// Two machines that answer each other's events would never let the event in
// hand end: the chain stops with one error line, and later events are handled.
TEST_F(Machines, AnEventLoopBetweenMachinesIsStoppedAndReported) {
    // The names cross over: machine "Ping" answers the event "Pong" and machine "Pong" answers
    // "Ping". Only the first counts, so n is the number of "Pong" events handled.
    start(R"([
      { "name": "Ping", "variables": { "n": { "type": "int" } }, "initial": "A", "states": {
          "A": { "transitions": [ { "on": "Pong", "do": [ { "add": "n", "by": 1 }, { "send": "Ping" } ] } ] } } },
      { "name": "Pong", "initial": "A", "states": {
          "A": { "transitions": [ { "on": "Ping", "do": [ { "send": "Pong" } ] } ] } } } ])");
    send("Pong");
    const auto errors = traced("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("machines: more than 1000 events sent at once"), std::string::npos) << errors[0];
    // The events alternate starting with "Pong", so half of the 1000 allowed are "Pong".
    EXPECT_EQ(var("Ping", "n"), engine::Value{std::int32_t{500}});
    send("Pong");
    // A second full chain adds another 500, so neither the count nor the stop carried over from
    // the first.
    EXPECT_EQ(var("Ping", "n"), engine::Value{std::int32_t{1000}}) << "the next event is handled afresh";
}

TEST_F(Machines, TheDumpListsEachMachinesStateAndVariables) {
    start(
        R"([ { "name": "M", "variables": { "n": { "type": "int", "value": 3 }, "t": { "type": "text", "value": "x" } },
                 "initial": "A", "states": { "A": {} } } ])");
    // The inner dump() gives a JSON value and the outer one its text. The comparison is on the
    // exact text, so spacing and the order of keys count.
    EXPECT_EQ(machines->dump().dump(), R"({"M":{"state":"A","variables":{"n":3,"t":"x"}}})");
}

TEST_F(Machines, BadMachinesAreRefusedWithTheFileTheMachineAndWhatIsWrong) {
    // Wraps a "states" object in an otherwise valid machine with an int n and a text t, so that a
    // case can use a variable of the right or the wrong type.
    auto machine = [](const std::string& rest) {
        return R"([ { "name": "M", "variables": { "n": { "type": "int" }, "t": { "type": "text" } }, "initial": "A", "states": )" +
               rest + " } ]";
    };
    // Adds an empty state B, so a transition to B is valid and the fault under test is the one
    // inside A.
    auto state = [&](const std::string& body) { return machine(R"({ "A": )" + body + R"(, "B": {} })"); };
    struct Case {
        const char* name;
        std::string json;
        const char* expected;
    };
    // Each expected text is a part of the error, matched anywhere after the common prefix. Cases
    // that need other variables, another initial state or two machines write out the whole array.
    const Case cases[] = {
        {"unknown state", state(R"({ "transitions": [ { "on": "Go", "to": "C" } ] })"),
         "machine 'M': state 'A': transition 0: unknown state 'C'"},
        {"unknown initial state", R"([ { "name": "M", "initial": "Z", "states": { "A": {} } } ])",
         "machine 'M': \"initial\": unknown state 'Z'"},
        {"unknown event", state(R"({ "transitions": [ { "on": "Gone", "to": "B" } ] })"), "unknown event 'Gone'"},
        {"unknown operation", state(R"({ "enter": [ { "call": { "class": "Probe", "operation": "Jump" } } ] })"),
         "class 'Probe' has no operation 'Jump'"},
        {"unknown class", state(R"({ "enter": [ { "call": { "class": "Nope", "operation": "Jump" } } ] })"),
         "unknown class 'Nope'"},
        {"class not on the object",
         state(R"({ "enter": [ { "call": { "object": "Panel", "class": "Probe", "operation": "Ping" } } ] })"),
         "object 'Panel' has no component 'Probe'"},
        {"argument of the wrong type",
         state(R"({ "enter": [ { "call": { "class": "Probe", "operation": "Add", "argument": "x" } } ] })"),
         "'x' is not a valid argument for 'Add'"},
        {"variable of the wrong type as an argument",
         state(R"({ "enter": [ { "call": { "class": "Probe", "operation": "Add", "argument": { "var": "t" } } } ] })"),
         "argument: a text value does not fit operation 'Add'"},
        {"argument to an operation without one",
         state(R"({ "enter": [ { "call": { "class": "Probe", "operation": "Ping", "argument": 1 } } ] })"),
         "operation 'Ping' takes no argument"},
        {"unknown variable", state(R"({ "enter": [ { "add": "m", "by": 1 } ] })"), "'add': unknown variable 'm'"},
        {"unknown variable in a condition", state(R"({ "transitions": [ { "when": ["m", "==", 1], "to": "B" } ] })"),
         "unknown variable 'm'"},
        {"unknown variable in a text", state(R"({ "enter": [ { "text": "Label", "value": "{m}" } ] })"),
         "text: unknown variable 'm'"},
        {"unknown type",
         R"([ { "name": "M", "variables": { "n": { "type": "integer" } }, "initial": "A", "states": { "A": {} } } ])",
         "variable 'n': unknown type 'integer'"},
        {"value of the wrong type",
         R"([ { "name": "M", "variables": { "n": { "type": "int", "value": "3" } }, "initial": "A", "states": { "A": {} } } ])",
         "variable 'n': value: expected a whole number"},
        {"text compared with a number", state(R"({ "transitions": [ { "when": ["t", "==", 1], "to": "B" } ] })"),
         "cannot compare a text with a int"},
        {"unknown object", state(R"({ "enter": [ { "show": "Ghost" } ] })"), "'show': no object 'Ghost' in the scene"},
        {"text on an object without one", state(R"({ "enter": [ { "text": "Box", "value": "x" } ] })"),
         "object 'Box' has no Text"},
        {"unknown game action", state(R"({ "enter": [ { "run": "Fly" } ] })"), "unknown action 'Fly'"},
        {"game action input missing", state(R"({ "enter": [ { "run": "Record", "with": { "what": "t" } } ] })"),
         "needs its input 'howMuch' from a variable"},
        {"condition without a target", state(R"({ "transitions": [ { "when": ["n", "==", 1] } ] })"), "needs \"to\""},
        {"unknown action", state(R"({ "enter": [ { "explode": "Box" } ] })"), "unknown action 'explode'"},
        {"goto an unknown state", state(R"({ "enter": [ { "goto": "Q" } ] })"), "'goto': unknown state 'Q'"},
        {"two machines of one name", R"([ { "name": "M", "initial": "A", "states": { "A": {} } },
                                           { "name": "M", "initial": "A", "states": { "A": {} } } ])",
         "machine 'M': a second machine of that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Status loaded = load(c.json);
        ASSERT_FALSE(loaded.ok());
        const std::string& error = loaded.error();
        // rfind with position 0 can match only at the start, so this checks that the error begins
        // with the subsystem, the file and the machine.
        EXPECT_EQ(error.rfind("machines: " + (dir / "scene.json").string() + ": machine ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
    // Events that the file's own machines or buttons send are known; a class
    // still to come may be named when the call says so.
    EXPECT_TRUE(load(machine(R"({ "A": { "enter": [ { "send": "Mine" } ],
                                          "transitions": [ { "on": "Mine", "to": "B" }, { "on": "Pressed", "to": "B" } ] },
                                   "B": { "enter": [ { "call": { "class": "Later", "operation": "Go", "ifPresent": true } },
                                                      { "run": "AlsoLater", "ifPresent": true } ] } })")).ok());
}

// Actions run every frame find their objects once, but an object that the
// name leads to later (taken into the tree earlier in its order) takes over,
// and one removed is no longer written to.
TEST_F(Machines, ObjectsNamedByActionsAreFoundAgainWhenTheTreeChanges) {
    // "n" counts frames and the label shows it, so the number in a label tells which frame last
    // wrote there.
    start(R"([ { "name": "M", "variables": { "n": { "type": "int" } }, "initial": "A", "states": {
        "A": { "during": [ { "add": "n", "by": 1 }, { "text": "Label", "value": "{n}" },
                           { "call": { "object": "Box", "class": "Probe", "operation": "Add", "argument": 1 } } ]
        } } },
      { "name": "Guard", "initial": "A", "states": {
        "A": { "transitions": [ { "when": [{ "field": "amount", "class": "Probe", "object": "Box" }, "<", 7],
                                  "to": "B" } ] },
        "B": {} } } ])");
    // Two frames give n = 2: entering A at the start runs no "during" actions.
    frames(2);
    EXPECT_EQ(state("Guard"), "A");
    engine::GameObject* old = engine->scene().findObject("Label");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->getComponent<engine::Text>()->text, "2");

    // A second "Label" under Box comes first depth first: the name now leads there.
    engine::GameObject* box = engine->scene().findObject("Box");
    // Built through the registry, as the name "Text" in a scene file would be. The scene takes
    // ownership in adopt(), and the returned reference is used from then on.
    auto fresh = std::make_unique<engine::GameObject>("Label");
    fresh->addComponent(engine->registry().find("Text")->create());
    engine::GameObject& added = engine->scene().adopt(std::move(fresh), box);
    frames(1);
    EXPECT_EQ(added.getComponent<engine::Text>()->text, "3");
    // Still the number of the second frame: the old label is left alone once the name leads
    // elsewhere.
    EXPECT_EQ(old->getComponent<engine::Text>()->text, "2");

    // Box leaves and a new one with a different amount comes: the call and
    // the field follow it, and the guard that reads the field now holds.
    EXPECT_EQ(probe().calls.size(), 3u);
    // This only asks for the removal. The coming frame still runs with the old Box, and after it
    // `box` and `added` point to destroyed objects and must not be used.
    engine->scene().requestRemoval(*box, engine->time());
    frames(1);  // removed at the end of this frame
    ASSERT_EQ(engine->scene().findObject("Box"), nullptr);
    auto again = std::make_unique<engine::GameObject>("Box");
    // The cast relies on "Probe" being registered for this type. The reference stays valid when
    // the object is moved into the scene, because the move passes on the pointer and not the
    // component.
    auto& p = static_cast<Probe&>(again->addComponent(engine->registry().find("Probe")->create()));
    // Below 7, so the guard in machine "Guard" can hold as soon as it reads the new Box.
    p.amount = 3;
    engine->scene().adopt(std::move(again));
    frames(1);
    // One call, from the one frame since it joined. Calls made on the old Box are not carried
    // over.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"Add 1"}));
    EXPECT_EQ(state("Guard"), "B");
    // Frame five overall: n kept counting while Box was away, as the machine itself was never
    // restarted.
    EXPECT_EQ(text("Label"), "5") << "the first Label again, with the one under Box gone";
}

}  // namespace
