// State machines as scene data: what a machine is once its scene file has been
// read and checked. The scene file's top-level "machines" list holds them (the
// docs/machines.md has the file format); machine_reader.h
// reads them, state_machines.h runs them.
//
// Every name here has been resolved when the file was read: variables, tables,
// states and game values are indices, so running a machine never fails on a
// name. Only scene objects are looked up when an action runs, since objects come
// and go during a scene.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/operation_call.h"

namespace engine {

// An "int" is a 64-bit whole number, so that one holds Unix seconds past 2038.
enum class ValueType { Int, Float, Text, Bool };
using Value = std::variant<std::int64_t, float, std::string, bool>;

const char* valueTypeName(ValueType type);
ValueType typeOf(const Value& value);
// The value as a text widget shows it: whole numbers plainly, floats with two decimals.
std::string valueText(const Value& value);
// The value as an operation's argument text (floats exactly, in their shortest form).
std::string valueArgument(const Value& value);

struct VariableDef {
    std::string name;
    ValueType type = ValueType::Int;
    Value initial;                      // what the variable holds at each scene start (or when nothing is stored)
    std::optional<std::string> stored;  // the settings key that holds it across runs
};

// A constant list, indexed by an integer variable (the characters' names and prices).
struct TableDef {
    std::string name;
    ValueType type = ValueType::Int;
    std::vector<Value> items;
};

// The object a name led to, kept while the scene's tree is as it was
// (Scene::treeChanges), so that actions run every frame search the tree once.
struct FoundObject {
    std::uint64_t treeChanges = 0;
    ObjectRef object;
};

// Where a value comes from.
struct ValueExpr {
    enum class Kind { Literal, Variable, TableItem, GameValue, RealClock, GameClock, Field };
    Kind kind = Kind::Literal;
    ValueType type = ValueType::Int;
    Value literal;
    int index = -1;     // variable, table or game value
    int indexVar = -1;  // TableItem: the integer variable that picks the item
    // Field: a scene-editor field of the first component of `className` on `object`.
    std::string object, className, field;
    mutable FoundObject found;  // Field: `object` in the running scene
};

struct Condition {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, HasBit };
    ValueExpr left;
    Op op = Op::Equal;
    ValueExpr right;
};

// A text with placeholders, read once: "{hearts}", "{name[shown]}", "{countdown:nextHeartAt}".
struct TextPiece {
    std::string literal;  // used when `value` is empty
    std::optional<ValueExpr> value;
    bool countdown = false;  // "m:ss" until the epoch second the value holds
    // {count:VARIABLE:one:many}: the number, a space and `one` when the number
    // is 1, else `many` ("1 diamond", "0 diamonds", "5 diamonds").
    bool counted = false;
    std::string one, many;
};

struct ActionDef {
    enum class Kind { Call, Set, Add, SetBit, Send, Show, Hide, SetText, Enable, Disable, GoTo, Game };
    Kind kind = Kind::Call;
    std::string object;                 // Call (may be empty: the first component of the class), widgets
    std::string className, operation;   // Call
    std::optional<ValueExpr> argument;  // Call
    // Call: the call read and checked once, when the file was read, for
    // components of exactly the class `resolvedOn`: one for a literal argument
    // or none, one per item for a table item, none for other values.
    std::vector<OperationCall> resolved;
    const ClassInfo* resolvedOn = nullptr;
    bool ifPresent = false;       // Call, Game: skipped while the class or action is not in the game
    int variable = -1;            // Set, Add, SetBit
    ValueExpr value;              // Set, Add (the amount), SetBit (the bit)
    bool negate = false;          // Add: subtracts the amount
    std::string event;            // Send
    std::vector<TextPiece> text;  // SetText
    int state = -1;               // GoTo: a state of the same machine
    int gameAction = -1;          // Game: index in the catalog
    std::vector<int> inputs;      // Game: a variable per input of the action, in the catalog's order
    mutable FoundObject found;    // `object` in the running scene
};

struct TransitionDef {
    enum class Trigger { Event, Condition, GameTime, RealTime };
    Trigger trigger = Trigger::Condition;
    std::string event;            // Event
    double seconds = 0;           // GameTime: seconds of game time since the state was entered
    int epochVar = -1;            // RealTime: taken once the real clock reaches the variable's epoch second
    std::vector<Condition> when;  // all must hold (a guard for the other triggers)
    int target = -1;              // -1: stay, without leaving the state (Event only)
    std::vector<ActionDef> actions;
};

struct StateDef {
    std::string name;
    std::vector<ActionDef> enter, exit, during;
    std::vector<TransitionDef> transitions;
};

struct MachineDef {
    std::string name;
    std::vector<VariableDef> variables;
    std::vector<TableDef> tables;
    std::vector<StateDef> states;
    int initial = 0;
};

struct MachineSet {
    std::vector<MachineDef> machines;
};

}  // namespace engine
