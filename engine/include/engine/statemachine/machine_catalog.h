// What the game offers its state machines beyond the engine's own actions:
// the scene events it sends, read-only game values that conditions and texts
// may use, and the game's own actions. The game fills the catalog once at
// start-up, before the first scene file is read; machines that name anything
// else are refused when the file is read.
//
//   catalog.addEvents({"Coin_Collected", "HEARTS_MINUS"});
//   catalog.addValue("levelPlaying", ValueType::Int, [] { return Value{GlobalValue::levelPlaying}; });
//   catalog.addAction("QRB_ReportScore", {{"scoreToSend", ValueType::Int}},
//                     [](const MachineActionCall& call) { LeaderboardManager::ReportScore(call.intInput(0)); });
//
// A game action runs when its state is entered (or its transition is taken),
// reads its inputs from the machine's variables and is finished when it
// returns: machines never wait on an action.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/statemachine/machine.h"

namespace engine {

class World;

struct ActionInput {
    std::string name;
    ValueType type = ValueType::Int;
};

// What a game action is handed: the values of its inputs, in the order they were declared.
struct MachineActionCall {
    World& world;
    const std::string& machine;
    const std::vector<Value>& inputs;
    // An int input for a 32-bit parameter: the nearest 32-bit number.
    std::int32_t intInput(std::size_t i) const {
        const std::int64_t v = std::get<std::int64_t>(inputs.at(i));
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    }
    std::int64_t int64Input(std::size_t i) const { return std::get<std::int64_t>(inputs.at(i)); }
    float floatInput(std::size_t i) const { return std::get<float>(inputs.at(i)); }
    const std::string& textInput(std::size_t i) const { return std::get<std::string>(inputs.at(i)); }
    bool boolInput(std::size_t i) const { return std::get<bool>(inputs.at(i)); }
};

struct GameAction {
    std::string name;
    std::vector<ActionInput> inputs;
    std::function<void(const MachineActionCall&)> run;
};

struct GameValue {
    std::string name;
    ValueType type = ValueType::Int;
    std::function<Value()> read;
};

class MachineCatalog {
public:
    void addEvents(std::initializer_list<std::string_view> events);
    void addValue(std::string name, ValueType type, std::function<Value()> read);
    void addAction(std::string name, std::vector<ActionInput> inputs,
                   std::function<void(const MachineActionCall&)> run);

    bool knowsEvent(std::string_view event) const;
    const std::vector<std::string>& events() const { return events_; }
    int findValue(std::string_view name) const;   // -1 when unknown
    int findAction(std::string_view name) const;  // -1 when unknown
    const GameValue& value(int index) const { return values_.at(static_cast<std::size_t>(index)); }
    const GameAction& action(int index) const { return actions_.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::string> events_;
    std::vector<GameValue> values_;
    std::vector<GameAction> actions_;
};

}  // namespace engine
