// The script of a run (--script): actions at given game times, checked
// against the registry before the run starts and applied in the input step.
#pragma once

#include <vector>

#include "engine/core/result.h"
#include "engine/script/script.h"

namespace engine {
class Engine;
}

// Applies each script action at the start of the first frame whose game time
// is at least its time, in file order. An action that cannot be applied when
// its time comes ("no button on an object named 'Play'") is one error line
// naming the script's line.
class ScriptPlayer {
public:
    explicit ScriptPlayer(std::vector<engine::ScriptAction> actions);

    // Once per frame, in the engine's input step.
    void apply(engine::Engine& e);

private:
    void fail(engine::Engine& e, const engine::ScriptAction& a, const std::string& what);
    void run(engine::Engine& e, const engine::ScriptAction& a);

    std::vector<engine::ScriptAction> actions_;
    std::vector<bool> done_;
};

// Checks an action against the classes, operations and fields the engine
// knows and the loaded scene file, before the run: one line saying what is
// wrong otherwise ("unknown class 'Menu'").
engine::Status validateScriptAction(engine::Engine& e, const engine::ScriptAction& a);
