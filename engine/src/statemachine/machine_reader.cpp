/*
 * Turns the "machines" list of a scene file into checked machine definitions, in which names of
 * variables, tables and states have become indices. readMachines first gathers the events that the
 * file itself sends, then runs a fresh MachineReader for each machine. Its read() takes variables,
 * tables, state names, state bodies and finally goto targets, in that order, because later steps
 * look up what earlier ones stored in `def`. Most steps return a Problem, which is empty on
 * success and otherwise a message that callers prefix with the place. The first problem ends the
 * whole reading, so a caller gets a complete set or an error.
 */
#include "engine/statemachine/machine_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/object.h"
#include "engine/core/operation_call.h"
#include "engine/core/registry.h"
#include "engine/core/scene_file.h"
#include "engine/statemachine/machine_catalog.h"
#include "engine/ui/widgets.h"
#include "object_path.h"

namespace engine {

namespace {

using Problem = std::optional<std::string>;

// Refusing unknown keys turns a misspelled optional key into an error; otherwise it would be
// ignored and its default used. Like the other checks it returns nothing when all is well, so `if
// (auto e = onlyKeys(...))` is the failure branch.
Problem onlyKeys(const Json& j, std::initializer_list<std::string_view> keys) {
    for (auto& [key, value] : j.items()) {
        (void)value;
        bool known = false;
        for (std::string_view k : keys) known = known || key == k;
        if (!known) return "unknown key '" + key + "'";
    }
    return std::nullopt;
}

Problem needString(const Json& j, const char* key, std::string& out) {
    // contains() has to come first: indexing a const JSON object with a missing key is undefined
    // behaviour. It is also false for a value that is no object, so that case ends in the same
    // message. `out` is written on success only.
    if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty())
        return std::string("needs a \"") + key + "\" string";
    out = j[key].get<std::string>();
    return std::nullopt;
}

bool numeric(ValueType t) { return t == ValueType::Int || t == ValueType::Float; }

// Whether values of `type` can be handed to an operation taking `param`.
bool fits(ParamKind param, ValueType type) {
    switch (param) {
        case ParamKind::Int:
            return type == ValueType::Int;
        case ParamKind::Float:
            // An int may widen to a float parameter, but the case above refuses a float for an int
            // one.
            return numeric(type);
        case ParamKind::String:
            return type == ValueType::Text;
        default:
            return false;
    }
}

// Stands in for a value that is known only when the machine runs, so that resolveOperation has
// something to check. "0" serves both number types because it reads as an int and as a float.
std::string sampleArgument(ValueType type) {
    switch (type) {
        case ValueType::Int:
        case ValueType::Float:
            return "0";
        case ValueType::Text:
            return "text";
        case ValueType::Bool:
            return "true";
    }
    return {};
}

// A value of `type` from a JSON literal.
Problem literalOf(const Json& j, ValueType type, Value& out) {
    switch (type) {
        case ValueType::Int: {
            // Unsigned comes first because the JSON library keeps non-negative whole numbers that
            // way and also answers true to is_number_integer for them. Without the range check
            // 9223372036854775808 would turn into a negative number.
            if (j.is_number_unsigned()) {
                if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return "number out of range";
                out = static_cast<std::int64_t>(j.get<std::uint64_t>());
                return std::nullopt;
            }
            if (j.is_number_integer()) {
                out = j.get<std::int64_t>();
                return std::nullopt;
            }
            // A whole number written as a float is accepted: 3.0 gives 3 and 1e3 gives 1000, while
            // 2.5 is refused.
            if (!(j.is_number_float() && std::trunc(j.get<double>()) == j.get<double>()))
                return "expected a whole number";
            // 2^63 itself is a double just past the range.
            const double d = j.get<double>();
            // The check must precede the cast, since converting a double outside the int64 range
            // is undefined behaviour. The lower limit itself is allowed because -2^63 is a valid
            // int64.
            if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return "number out of range";
            out = static_cast<std::int64_t>(d);
            return std::nullopt;
        }
        case ValueType::Float:
            // Whole numbers are welcome too: 3 is stored as 3.0f. The value is narrowed to a
            // float, so large whole numbers may be rounded: 16777217 becomes 16777216.
            if (!j.is_number()) return "expected a number";
            out = j.get<float>();
            return std::nullopt;
        case ValueType::Text:
            if (!j.is_string()) return "expected a text";
            out = j.get<std::string>();
            return std::nullopt;
        case ValueType::Bool:
            if (!j.is_boolean()) return "expected true or false";
            out = j.get<bool>();
            return std::nullopt;
    }
    return "unknown type";
}

// Names match exactly, so "Int" is unknown. `out` keeps its old value on failure.
Problem typeNamed(const std::string& name, ValueType& out) {
    if (name == "int")
        out = ValueType::Int;
    else if (name == "float")
        out = ValueType::Float;
    else if (name == "text")
        out = ValueType::Text;
    else if (name == "bool")
        out = ValueType::Bool;
    else
        return "unknown type '" + name + "' (int, float, text or bool)";
    return std::nullopt;
}

const GameObject* findObject(const SceneFile& file, std::string_view path) { return findObjectPath(file.roots, path); }

// Reads one machine. Apart from `def` it holds references, so the scene, registry, catalog and
// event list must outlive it. `def` grows during read() and is moved out by the caller afterwards.
// Expressions and actions store positions in its vectors, so entries may be appended but not
// reordered or removed.
struct MachineReader {
    const SceneFile& file;
    const Registry& registry;
    const MachineCatalog& catalog;
    MachineDef def;
    // Events the game does not send but the file does: by a machine's "send"
    // or by a button's EventSender.
    const std::vector<std::string>& fileEvents;

    // The result is the index that expressions and actions keep, or -1. It sees the variables read
    // so far, which is the full list by the time any state body is read.
    int findVariable(std::string_view name) const {
        for (std::size_t i = 0; i < def.variables.size(); ++i)
            if (def.variables[i].name == name) return static_cast<int>(i);
        return -1;
    }
    int findTable(std::string_view name) const {
        for (std::size_t i = 0; i < def.tables.size(); ++i)
            if (def.tables[i].name == name) return static_cast<int>(i);
        return -1;
    }
    int findState(std::string_view name) const {
        for (std::size_t i = 0; i < def.states.size(); ++i)
            if (def.states[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // An event counts as known if the catalog or the file itself provides it. This catches a
    // misspelled "on", which would otherwise wait for an event that nobody sends.
    bool knownEvent(const std::string& event) const {
        return catalog.knowsEvent(event) || std::find(fileEvents.begin(), fileEvents.end(), event) != fileEvents.end();
    }

    Problem variable(const std::string& name, const Json& j) {
        VariableDef v;
        v.name = name;
        if (!j.is_object()) return "variable '" + name + "': expected { \"type\" [, \"value\"] [, \"stored\"] }";
        if (auto e = onlyKeys(j, {"type", "value", "stored"})) return "variable '" + name + "': " + *e;
        std::string type;
        if (auto e = needString(j, "type", type)) return "variable '" + name + "': " + *e;
        if (auto e = typeNamed(type, v.type)) return "variable '" + name + "': " + *e;
        // A zero value is set first so that "value" may be left out: { "type": "int" } starts at
        // 0. The int case spells out std::int64_t to match what literalOf stores for ints.
        switch (v.type) {
            case ValueType::Int:
                v.initial = std::int64_t{0};
                break;
            case ValueType::Float:
                v.initial = 0.0f;
                break;
            case ValueType::Text:
                v.initial = std::string();
                break;
            case ValueType::Bool:
                v.initial = false;
                break;
        }
        // The literal is read as the declared type, not as the type it looks like: 2 for a float
        // variable becomes 2.0f, and 2.5 for an int variable is refused.
        if (j.contains("value"))
            if (auto e = literalOf(j["value"], v.type, v.initial)) return "variable '" + name + "': value: " + *e;
        // Optional, but when present it must be a non-empty string, because needString refuses an
        // empty one.
        if (j.contains("stored")) {
            std::string key;
            if (auto e = needString(j, "stored", key)) return "variable '" + name + "': " + *e;
            v.stored = key;
        }
        def.variables.push_back(std::move(v));
        return std::nullopt;
    }

    Problem table(const std::string& name, const Json& j) {
        TableDef t;
        t.name = name;
        // An empty list is refused because the first item decides the table's type.
        if (!j.is_array() || j.empty()) return "table '" + name + "': expected a list of values";
        const Json& first = j[0];
        // The first item sets the type for the whole table. [1, 2.5] is an int table and fails at
        // item 1, while [1.0, 2] is a float table and takes the 2 as 2.0f. A null or a nested list
        // in first place falls through to Float, and literalOf then refuses it as item 0.
        t.type = first.is_boolean()          ? ValueType::Bool
                 : first.is_string()         ? ValueType::Text
                 : first.is_number_integer() ? ValueType::Int
                                             : ValueType::Float;
        for (std::size_t i = 0; i < j.size(); ++i) {
            Value v;
            if (auto e = literalOf(j[i], t.type, v))
                return "table '" + name + "': item " + std::to_string(i) + ": " + *e;
            t.items.push_back(std::move(v));
        }
        def.tables.push_back(std::move(t));
        return std::nullopt;
    }

    // A name used as a value: a variable of the machine, else a game value.
    Problem named(const std::string& name, ValueExpr& out) const {
        // The variable is looked up first, so it hides a game value of the same name. What `index`
        // points into depends on `kind`: the variables of this machine here, the catalog's values
        // below.
        if (int v = findVariable(name); v >= 0) {
            out.kind = ValueExpr::Kind::Variable;
            out.index = v;
            out.type = def.variables[static_cast<std::size_t>(v)].type;
            return std::nullopt;
        }
        if (int g = catalog.findValue(name); g >= 0) {
            out.kind = ValueExpr::Kind::GameValue;
            out.index = g;
            out.type = catalog.value(g).type;
            return std::nullopt;
        }
        return "unknown variable '" + name + "'";
    }

    // Looks among the machine's own variables only, so a game value of that name is not accepted.
    // `out` is written even on failure, where it may be -1 or the index of a variable of another
    // type; use it only when no problem comes back.
    Problem intVariable(const std::string& name, int& out) const {
        out = findVariable(name);
        if (out < 0) return "unknown variable '" + name + "'";
        if (def.variables[static_cast<std::size_t>(out)].type != ValueType::Int)
            return "variable '" + name + "' is not an int";
        return std::nullopt;
    }

    // The expression takes the table's type, not that of the variable that picks the item. Two
    // indices result: `index` for the table and `indexVar` for the int variable. Whether the
    // position lies inside the table can't be checked here, as the variable's value is known only
    // at run time.
    Problem tableItem(const std::string& table, const std::string& at, ValueExpr& out) const {
        out.kind = ValueExpr::Kind::TableItem;
        out.index = findTable(table);
        if (out.index < 0) return "unknown table '" + table + "'";
        out.type = def.tables[static_cast<std::size_t>(out.index)].type;
        return intVariable(at, out.indexVar);
    }

    // A literal, or { "var" }, { "table", "at" }, { "clock" }, { "field", "class", "object" }.
    // `bareNames`: a string names a variable instead of being a text.
    Problem expr(const Json& j, ValueExpr& out, bool bareNames) const {
        // With bareNames "gold" is the variable gold; without it the string falls through to the
        // literals below and is the text "gold". { "var": "gold" } means the variable in both
        // cases.
        if (j.is_string() && bareNames) return named(j.get<std::string>(), out);
        if (j.is_object()) {
            if (j.contains("var")) {
                if (auto e = onlyKeys(j, {"var"})) return e;
                if (!j["var"].is_string()) return "\"var\" needs a variable name";
                return named(j["var"].get<std::string>(), out);
            }
            if (j.contains("table")) {
                if (auto e = onlyKeys(j, {"table", "at"})) return e;
                std::string table, at;
                if (auto e = needString(j, "table", table)) return e;
                if (auto e = needString(j, "at", at)) return e;
                return tableItem(table, at, out);
            }
            if (j.contains("clock")) {
                if (auto e = onlyKeys(j, {"clock"})) return e;
                // Real time is typed as an int, so an int variable can take it. Game time is a
                // float, and exprFor lets that into float variables only. A "clock" that is no
                // string equals neither word and gets the message below.
                if (j["clock"] == "real") {
                    out.kind = ValueExpr::Kind::RealClock;
                    out.type = ValueType::Int;
                } else if (j["clock"] == "game") {
                    out.kind = ValueExpr::Kind::GameClock;
                    out.type = ValueType::Float;
                } else {
                    return "\"clock\" is \"real\" (Unix seconds) or \"game\" (seconds)";
                }
                return std::nullopt;
            }
            if (j.contains("field")) {
                if (auto e = onlyKeys(j, {"field", "class", "object"})) return e;
                // The three names stay in the expression as strings. The object, component and
                // field found below serve to check them and to learn the field's type, and are not
                // kept.
                out.kind = ValueExpr::Kind::Field;
                if (auto e = needString(j, "field", out.field)) return e;
                if (auto e = needString(j, "class", out.className)) return e;
                if (auto e = needString(j, "object", out.object)) return e;
                const GameObject* o = findObject(file, out.object);
                if (!o) return "no object '" + out.object + "' in the scene";
                const Component* c = o->findComponentOfClass(out.className);
                if (!c) return "object '" + out.object + "' has no component '" + out.className + "'";
                const FieldInfo* f = c->classInfo().findField(out.field);
                if (!f) return "class '" + out.className + "' has no field '" + out.field + "'";
                // The field's type is learned by writing its present value to JSON and looking at
                // the result, so it follows the way the field is saved. is_number_integer must be
                // asked before is_number, which is true for whole numbers as well.
                const Json v = f->write(*c);
                if (v.is_boolean())
                    out.type = ValueType::Bool;
                else if (v.is_number_integer())
                    out.type = ValueType::Int;
                else if (v.is_number())
                    out.type = ValueType::Float;
                else if (v.is_string())
                    out.type = ValueType::Text;
                else
                    return "field '" + out.field + "' is not a number, a text or a bool";
                return std::nullopt;
            }
            return "expected a value: a literal, { \"var\" }, { \"table\", \"at\" }, { \"clock\" } or { \"field\" }";
        }
        // A literal has no declared type, so its JSON form decides: 5 is an int, 5.0 a float, "5"
        // a text. A null or a list is refused. literalOf can still fail for an int beyond the
        // int64 range.
        out.kind = ValueExpr::Kind::Literal;
        if (j.is_boolean())
            out.type = ValueType::Bool;
        else if (j.is_string())
            out.type = ValueType::Text;
        else if (j.is_number_integer())
            out.type = ValueType::Int;
        else if (j.is_number())
            out.type = ValueType::Float;
        else
            return "expected a value";
        return literalOf(j, out.type, out.literal);
    }

    // An expression that a variable (or an argument) of type `want` can take.
    Problem exprFor(const Json& j, ValueType want, ValueExpr& out) const {
        // Bare names are off, so { "set": "title", "to": "gold" } stores the text "gold", not the
        // value of a variable.
        if (auto e = expr(j, out, false)) return e;
        // The one conversion allowed is int to float. `out` is not changed by it: for a float
        // variable and the literal 2 it keeps the type Int and an int literal, so code that uses
        // the expression must expect an int there.
        if (out.type == want || (want == ValueType::Float && out.type == ValueType::Int)) return std::nullopt;
        return std::string("expected ") + (want == ValueType::Int ? "an " : "a ") + valueTypeName(want) +
               " value, not " + (out.type == ValueType::Int ? "an " : "a ") + valueTypeName(out.type);
    }

    Problem condition(const Json& j, Condition& out) const {
        if (!j.is_array() || j.size() != 3 || !j[1].is_string()) return "a condition is [ VARIABLE, OPERATOR, VALUE ]";
        // The two sides read strings differently: in ["gold", ">=", 10] the left one is a
        // variable, but a string on the right is a text. Comparing with another variable takes {
        // "var": "other" } on the right.
        if (auto e = expr(j[0], out.left, true)) return e;
        if (auto e = expr(j[2], out.right, false)) return e;
        const std::string op = j[1].get<std::string>();
        using Op = Condition::Op;
        if (op == "==")
            out.op = Op::Equal;
        else if (op == "!=")
            out.op = Op::NotEqual;
        else if (op == "<")
            out.op = Op::Less;
        else if (op == "<=")
            out.op = Op::LessEqual;
        else if (op == ">")
            out.op = Op::Greater;
        else if (op == ">=")
            out.op = Op::GreaterEqual;
        else if (op == "hasBit")
            out.op = Op::HasBit;
        else
            return "unknown operator '" + op + "' (==, !=, <, <=, >, >=, hasBit)";
        const ValueType l = out.left.type, r = out.right.type;
        // The tests build on each other. An int and a float pass the middle one because both are
        // numeric; a text and an int stop there because their types differ. Two texts pass it and
        // reach the last one, which leaves them == and != only. hasBit is taken out first because
        // it needs two ints, not just two numbers.
        if (out.op == Op::HasBit) {
            if (l != ValueType::Int || r != ValueType::Int) return "hasBit compares two ints";
        } else if (!(numeric(l) && numeric(r)) && l != r) {
            return std::string("cannot compare a ") + valueTypeName(l) + " with a " + valueTypeName(r);
        } else if ((l == ValueType::Text || l == ValueType::Bool) && out.op != Op::Equal && out.op != Op::NotEqual) {
            return std::string("a ") + valueTypeName(l) + " can only be compared with == or !=";
        }
        return std::nullopt;
    }

    Problem conditions(const Json& j, std::vector<Condition>& out) const {
        if (!j.is_array()) return "\"when\": a condition is [ VARIABLE, OPERATOR, VALUE ]";
        // One condition, or a list of them that must all hold.
        if (!j.empty() && j[0].is_array()) {
            for (std::size_t i = 0; i < j.size(); ++i) {
                Condition c;
                if (auto e = condition(j[i], c)) return "\"when\": condition " + std::to_string(i) + ": " + *e;
                out.push_back(std::move(c));
            }
            return std::nullopt;
        }
        // Reached when the first element is not itself a list, as in ["hp", "<", 1], and also for
        // an empty list, which condition() refuses because it lacks the three parts.
        Condition c;
        if (auto e = condition(j, c)) return "\"when\": " + *e;
        out.push_back(std::move(c));
        return std::nullopt;
    }

    // Splits a template into literal pieces and placeholders: "HP {hp}!" becomes "HP ", the value
    // of hp, and "!". There is no escape for '{', while a '}' outside a placeholder is plain text.
    // An empty template gives no pieces and no error.
    Problem text(const std::string& t, std::vector<TextPiece>& out) const {
        std::size_t i = 0;
        while (i < t.size()) {
            const std::size_t open = t.find('{', i);
            if (open == std::string::npos) {
                out.push_back({t.substr(i), std::nullopt, false, false, {}, {}});
                break;
            }
            if (open > i) out.push_back({t.substr(i, open - i), std::nullopt, false, false, {}, {}});
            // The first '}' closes the placeholder, so placeholders can't be nested.
            const std::size_t close = t.find('}', open);
            if (close == std::string::npos) return "text: '{' without '}'";
            std::string inner = t.substr(open + 1, close - open - 1);
            TextPiece piece;
            ValueExpr value;
            // rfind with position 0 matches at the start only. The 10 below is the length of the
            // prefix: "countdown:end" leaves "end". The prefixes are tested before plain names, so
            // a variable whose name starts with one of them can't be shown by name.
            if (inner.rfind("countdown:", 0) == 0) {
                piece.countdown = true;
                if (auto e = intVariable(inner.substr(10), value.index)) return "text: " + *e;
                value.kind = ValueExpr::Kind::Variable;
                value.type = ValueType::Int;
            } else if (inner.rfind("count:", 0) == 0) {
                // count:VARIABLE:one:many
                const std::size_t a = inner.find(':', 6), b = a == std::string::npos ? a : inner.find(':', a + 1);
                // Exactly two colons must follow the prefix. In "count:n:coin:coins" a is 7 and b
                // is 12, so the variable is "n", `one` is "coin" and `many` is "coins". With too
                // few colons b is npos; a further colon is refused, so neither word can contain
                // one.
                if (b == std::string::npos || inner.find(':', b + 1) != std::string::npos)
                    return "text: '{" + inner + "}': expected {count:VARIABLE:one:many}";
                piece.counted = true;
                piece.one = inner.substr(a + 1, b - a - 1);
                piece.many = inner.substr(b + 1);
                if (auto e = intVariable(inner.substr(6, a - 6), value.index)) return "text: " + *e;
                value.kind = ValueExpr::Kind::Variable;
                value.type = ValueType::Int;
            } else if (const auto bracket = inner.find('['); bracket != std::string::npos) {
                // Once a '[' is found and the last character is ']', at least two characters
                // follow from `bracket` on, so the length below can't wrap. For "prices[level]"
                // bracket is 6 and the size 13, which leaves 5 characters: "level".
                if (inner.back() != ']') return "text: '{" + inner + "}': expected {TABLE[VARIABLE]}";
                if (auto e = tableItem(inner.substr(0, bracket), inner.substr(bracket + 1, inner.size() - bracket - 2),
                                       value))
                    return "text: " + *e;
            } else if (auto e = named(inner, value)) {
                // Unlike the other forms, a plain name may be of any type and may also be a game
                // value.
                return "text: " + *e;
            }
            piece.value = std::move(value);
            out.push_back(std::move(piece));
            i = close + 1;
        }
        return std::nullopt;
    }

    // The object of a widget action, which must carry `need` (when given).
    template <class Widget>
    Problem widget(const Json& j, ActionDef& out, const char* what) const {
        // Keeps the path, not the pointer: the object found here only proves that the scene has
        // it.
        if (!j.is_string() || j.get<std::string>().empty()) return "needs the name of an object";
        out.object = j.get<std::string>();
        const GameObject* o = findObject(file, out.object);
        if (!o) return "no object '" + out.object + "' in the scene";
        // GameObject as Widget means that any object will do, which is how "show" and "hide" call
        // this. The `if constexpr` then drops the component lookup at compile time, and `what`
        // goes unused.
        if constexpr (!std::is_same_v<Widget, GameObject>)
            if (!o->getComponent<Widget>()) return "object '" + out.object + "' has no " + what;
        return std::nullopt;
    }

    Problem call(const Json& body, ActionDef& out) const {
        out.kind = ActionDef::Kind::Call;
        if (!body.is_object()) return "expected an object";
        if (auto e = onlyKeys(body, {"object", "class", "operation", "argument", "ifPresent"})) return e;
        if (auto e = needString(body, "class", out.className)) return e;
        if (auto e = needString(body, "operation", out.operation)) return e;
        // Read before the class is judged, since it decides whether a missing class or component
        // is an error.
        if (body.contains("ifPresent")) {
            if (!body["ifPresent"].is_boolean()) return "\"ifPresent\": expected true or false";
            out.ifPresent = body["ifPresent"].get<bool>();
        }
        const ClassInfo* info = registry.find(out.className);
        if (body.contains("object")) {
            if (auto e = needString(body, "object", out.object)) return e;
        }
        // With "ifPresent" reading ends here with success. The names are kept, but the object and
        // the argument have not been checked, and `resolvedOn` and `resolved` are not filled in.
        if (!info) {
            if (out.ifPresent) return std::nullopt;  // a part of the game still to come
            return "unknown class '" + out.className + "'";
        }
        // "object" is optional, and without it no scene check is made. When it is given the object
        // must exist even with "ifPresent", which forgives a missing component only.
        if (!out.object.empty()) {
            const GameObject* o = findObject(file, out.object);
            if (!o) return "no object '" + out.object + "' in the scene";
            if (!o->findComponentOfClass(out.className) && !out.ifPresent)
                return "object '" + out.object + "' has no component '" + out.className + "'";
        }
        // The engine's one resolver checks the operation and the argument: the
        // literal itself, or a sample of the type of a value read later.
        ValueExpr arg;
        // Stays empty when there is no "argument", which resolveOperation can tell from an
        // argument that is an empty text.
        std::optional<std::string> text;
        if (body.contains("argument")) {
            if (auto e = expr(body["argument"], arg, false)) return "argument: " + *e;
            text = arg.kind == ValueExpr::Kind::Literal ? valueArgument(arg.literal) : sampleArgument(arg.type);
        }
        // The sample alone is too weak a check: a float value is sampled as "0", which looks like
        // a good int as well. So the types are compared here first, and a float variable is
        // refused for an int parameter. An unknown operation, or one without a parameter, is left
        // to resolveOperation below.
        const OperationInfo* op = info->findOperation(out.operation);
        if (op && text && arg.kind != ValueExpr::Kind::Literal && op->param != ParamKind::None &&
            !fits(op->param, arg.type))
            return std::string("argument: a ") + valueTypeName(arg.type) + " value does not fit operation '" +
                   out.operation + "'";
        auto resolved = resolveOperation(*info, out.operation, text);
        if (!resolved) return resolved.error();
        // Resolved here, so that running the action reads and allocates nothing.
        out.resolvedOn = info;
        // Three outcomes. Without an argument, or with a literal, one resolved call is stored. A
        // table item stores one call for each item of the table. For a variable, game value, clock
        // or field nothing is stored, because the call above was resolved with a sample and not
        // with the real value.
        if (!text || arg.kind == ValueExpr::Kind::Literal) {
            out.resolved.push_back(std::move(*resolved));
        } else if (arg.kind == ValueExpr::Kind::TableItem) {
            for (const Value& item : def.tables[static_cast<std::size_t>(arg.index)].items) {
                // Calls are added in table order, so the position in the table also selects the
                // resolved call. That is why a refused item clears the list: it holds a call for
                // every item or none, and positions can't shift.
                auto each = resolveOperation(*info, out.operation, valueArgument(item));
                if (!each) {
                    out.resolved.clear();  // left to the run, which reports the item
                    break;
                }
                out.resolved.push_back(std::move(*each));
            }
        }
        // The move comes last because the branches above still read `arg`.
        if (text) out.argument = std::move(arg);
        return std::nullopt;
    }

    Problem gameAction(const Json& j, ActionDef& out) const {
        out.kind = ActionDef::Kind::Game;
        if (auto e = onlyKeys(j, {"run", "with", "ifPresent"})) return e;
        std::string name;
        if (auto e = needString(j, "run", name)) return e;
        if (j.contains("ifPresent")) {
            if (!j["ifPresent"].is_boolean()) return "\"ifPresent\": expected true or false";
            out.ifPresent = j["ifPresent"].get<bool>();
        }
        out.operation = name;
        // With "ifPresent" an unknown action is accepted and the index stays -1, so it must be
        // tested before use. "with" is not looked at in that case.
        out.gameAction = catalog.findAction(name);
        if (out.gameAction < 0) {
            if (out.ifPresent) return std::nullopt;
            return "unknown action '" + name + "'";
        }
        const GameAction& action = catalog.action(out.gameAction);
        // A missing "with" acts as an empty object: fine for an action without inputs, while any
        // other fails on its first input below.
        const Json with = j.contains("with") ? j["with"] : Json::object();
        if (!with.is_object()) return "\"with\": expected { INPUT: VARIABLE }";
        // The check runs both ways: this loop refuses names that the action does not have, the
        // next one refuses inputs that were left out.
        for (auto& [input, value] : with.items()) {
            (void)value;
            bool known = false;
            for (const ActionInput& in : action.inputs) known = known || in.name == input;
            if (!known) return "action '" + name + "' has no input '" + input + "'";
        }
        // Follows the action's own order of inputs, not the order in the JSON, so out.inputs[k] is
        // the variable for action.inputs[k]. Types must match exactly; the widening from int to
        // float that exprFor allows does not apply, as a variable's index is stored and not an
        // expression.
        for (const ActionInput& in : action.inputs) {
            if (!with.contains(in.name) || !with[in.name].is_string())
                return "action '" + name + "' needs its input '" + in.name + "' from a variable";
            const std::string var = with[in.name].get<std::string>();
            const int v = findVariable(var);
            if (v < 0) return "unknown variable '" + var + "'";
            if (def.variables[static_cast<std::size_t>(v)].type != in.type)
                return "input '" + in.name + "' of '" + name + "' takes a " + valueTypeName(in.type) + ", '" + var +
                       "' is a " + valueTypeName(def.variables[static_cast<std::size_t>(v)].type);
            out.inputs.push_back(v);
        }
        return std::nullopt;
    }

    // The first key that matches in the order below picks the kind of action. Each branch then
    // lists the keys it allows, so two actions in one object are refused: { "show": "A", "goto":
    // "b" } enters the "show" branch and fails on "goto".
    Problem action(const Json& j, ActionDef& out) const {
        if (!j.is_object() || j.empty()) return "an action is an object such as { \"send\": \"EVENT\" }";
        if (j.contains("call")) {
            if (auto e = onlyKeys(j, {"call"})) return e;
            if (auto e = call(j["call"], out)) return "'call': " + *e;
            return std::nullopt;
        }
        if (j.contains("run")) {
            if (auto e = gameAction(j, out)) return "'run': " + *e;
            return std::nullopt;
        }
        // Shared by the four actions that change a variable. `key` holds the variable's name and
        // `valueKey` the new value, the amount or the bit. It fills `out` and reads `j` through
        // references.
        auto varAction = [&](const char* key, const char* valueKey, ActionDef::Kind kind) -> Problem {
            out.kind = kind;
            if (auto e = onlyKeys(j, {key, valueKey})) return e;
            if (!j[key].is_string()) return std::string("'") + key + "': needs a variable name";
            const std::string name = j[key].get<std::string>();
            // Only the machine's variables are searched, so a game value can be read in
            // expressions but not changed from here.
            out.variable = findVariable(name);
            if (out.variable < 0) return std::string("'") + key + "': unknown variable '" + name + "'";
            if (!j.contains(valueKey)) return std::string("'") + key + "': needs \"" + valueKey + "\"";
            const ValueType type = def.variables[static_cast<std::size_t>(out.variable)].type;
            // "set" takes a variable of any type, "add" and "subtract" an int or a float, "setBit"
            // an int only.
            if (kind != ActionDef::Kind::Set && type != ValueType::Int &&
                !(kind == ActionDef::Kind::Add && type == ValueType::Float))
                return std::string("'") + key + "': variable '" + name + "' is a " + valueTypeName(type);
            const ValueType want = kind == ActionDef::Kind::SetBit ? ValueType::Int : type;
            // The value has to fit the variable: adding 0.5 to an int is refused, adding 1 to a
            // float is accepted.
            if (auto e = exprFor(j[valueKey], want, out.value)) return std::string("'") + key + "': " + *e;
            return std::nullopt;
        };
        if (j.contains("set")) return varAction("set", "to", ActionDef::Kind::Set);
        if (j.contains("add")) return varAction("add", "by", ActionDef::Kind::Add);
        if (j.contains("subtract")) {
            // Subtraction is an Add with a flag. For { "subtract": "gold", "by": 5 } out.value
            // stays 5, so code that runs the action must look at `negate`.
            out.negate = true;
            return varAction("subtract", "by", ActionDef::Kind::Add);
        }
        if (j.contains("setBit")) return varAction("setBit", "bit", ActionDef::Kind::SetBit);
        if (j.contains("send")) {
            out.kind = ActionDef::Kind::Send;
            if (auto e = onlyKeys(j, {"send"})) return e;
            // Not checked against knownEvent: collectSends has already put each event sent this
            // way on the list, so the check could not fail.
            if (auto e = needString(j, "send", out.event)) return "'send': " + *e;
            return std::nullopt;
        }
        auto one = [&](const char* key) -> Problem { return onlyKeys(j, {key}); };
        if (j.contains("show")) {
            out.kind = ActionDef::Kind::Show;
            if (auto e = one("show")) return e;
            if (auto e = widget<GameObject>(j["show"], out, "")) return "'show': " + *e;
            return std::nullopt;
        }
        if (j.contains("hide")) {
            out.kind = ActionDef::Kind::Hide;
            if (auto e = one("hide")) return e;
            if (auto e = widget<GameObject>(j["hide"], out, "")) return "'hide': " + *e;
            return std::nullopt;
        }
        // If both keys are present "enable" is chosen, and one() then refuses the object because
        // of "disable".
        if (j.contains("enable") || j.contains("disable")) {
            const bool on = j.contains("enable");
            const char* key = on ? "enable" : "disable";
            out.kind = on ? ActionDef::Kind::Enable : ActionDef::Kind::Disable;
            if (auto e = one(key)) return e;
            if (auto e = widget<Button>(j[key], out, "Button")) return std::string("'") + key + "': " + *e;
            return std::nullopt;
        }
        if (j.contains("text")) {
            out.kind = ActionDef::Kind::SetText;
            if (auto e = onlyKeys(j, {"text", "value"})) return e;
            if (auto e = widget<Text>(j["text"], out, "Text")) return "'text': " + *e;
            // An empty string is allowed here, unlike in needString; it yields an empty list of
            // pieces. The placeholders are resolved now, so an unknown variable in braces is
            // reported on loading.
            if (!j.contains("value") || !j["value"].is_string()) return "'text': needs a \"value\" text";
            if (auto e = text(j["value"].get<std::string>(), out.text)) return "'text': " + *e;
            return std::nullopt;
        }
        if (j.contains("goto")) {
            out.kind = ActionDef::Kind::GoTo;
            // The state is resolved once every state of the machine is known.
            if (auto e = onlyKeys(j, {"goto"})) return e;
            if (!j["goto"].is_string()) return "'goto': needs a state name";
            // The state's name waits in `event`, which a goto does not otherwise use; resolveGoTos
            // later turns it into `state`.
            out.event = j["goto"].get<std::string>();
            return std::nullopt;
        }
        // begin() is valid because an empty object was refused at the top.
        return "unknown action '" + j.begin().key() + "'";
    }

    // `where` grows on the way down, so a message reads "state 'idle': enter: action 2: 'set':
    // unknown variable 'x'". Positions count from 0. After a failure `out` keeps the actions read
    // so far, which does no harm as the whole machine is then dropped.
    Problem actions(const Json& j, std::vector<ActionDef>& out, const std::string& where) const {
        if (!j.is_array()) return where + ": expected a list of actions";
        for (std::size_t i = 0; i < j.size(); ++i) {
            ActionDef a;
            if (auto e = action(j[i], a)) return where + ": action " + std::to_string(i) + ": " + *e;
            out.push_back(std::move(a));
        }
        return std::nullopt;
    }

    Problem transition(const Json& j, TransitionDef& out, const std::string& where) const {
        if (!j.is_object()) return where + ": expected an object";
        if (auto e = onlyKeys(j, {"on", "when", "after", "at", "to", "do"})) return where + ": " + *e;
        // "when" is not counted because it may accompany any of the three as an extra condition.
        // Standing alone it becomes the trigger itself, the Condition case below.
        const int triggers = int(j.contains("on")) + int(j.contains("after")) + int(j.contains("at"));
        if (triggers > 1) return where + ": only one of \"on\", \"after\" and \"at\"";
        if (triggers == 0 && !j.contains("when")) return where + ": needs \"on\", \"when\", \"after\" or \"at\"";
        if (j.contains("on")) {
            out.trigger = TransitionDef::Trigger::Event;
            if (auto e = needString(j, "on", out.event)) return where + ": " + *e;
            if (!knownEvent(out.event)) return where + ": unknown event '" + out.event + "'";
        } else if (j.contains("after")) {
            out.trigger = TransitionDef::Trigger::GameTime;
            if (!j["after"].is_number() || j["after"].get<double>() < 0)
                return where + ": \"after\": expected seconds of game time, 0 or more";
            out.seconds = j["after"].get<double>();
        } else if (j.contains("at")) {
            out.trigger = TransitionDef::Trigger::RealTime;
            if (!j["at"].is_string()) return where + ": \"at\": needs an int variable holding a Unix time";
            // Stores the variable's index, not a time, so the moment is not fixed when the file is
            // read.
            if (auto e = intVariable(j["at"].get<std::string>(), out.epochVar)) return where + ": \"at\": " + *e;
        } else {
            out.trigger = TransitionDef::Trigger::Condition;
        }
        if (j.contains("when"))
            if (auto e = conditions(j["when"], out.when)) return where + ": " + *e;
        if (j.contains("to")) {
            if (!j["to"].is_string()) return where + ": \"to\": needs a state name";
            const std::string to = j["to"].get<std::string>();
            out.target = findState(to);
            if (out.target < 0) return where + ": unknown state '" + to + "'";
        } else if (out.trigger != TransitionDef::Trigger::Event) {
            // Without a target it would be taken again at once, for ever.
            return where + ": needs \"to\" (only a transition on an event may stay in its state)";
        }
        if (j.contains("do"))
            if (auto e = actions(j["do"], out.actions, where + ": do")) return e;
        return std::nullopt;
    }

    // Fills in `state` for each goto in place, which is why it takes the list as non-const. Other
    // kinds must be skipped, because a "send" keeps a real event name in the same `event` field. A
    // list of actions that is not passed through here keeps its gotos unresolved.
    Problem resolveGoTos(std::vector<ActionDef>& list, const std::string& where) {
        for (ActionDef& a : list) {
            if (a.kind != ActionDef::Kind::GoTo) continue;
            a.state = findState(a.event);
            if (a.state < 0) return where + ": 'goto': unknown state '" + a.event + "'";
        }
        return std::nullopt;
    }

    Problem read(const Json& j) {
        if (!j.is_object()) return "expected a machine object";
        if (auto e = onlyKeys(j, {"name", "variables", "tables", "initial", "states"})) return e;
        if (j.contains("variables")) {
            if (!j["variables"].is_object()) return "\"variables\": expected { NAME: { \"type\" ... } }";
            // Variables and tables are finished before any state body is read, because actions and
            // conditions look up both their index and their type. A JSON object holds each key
            // once, so names within one machine are unique.
            for (auto& [name, v] : j["variables"].items())
                if (auto e = variable(name, v)) return e;
        }
        if (j.contains("tables")) {
            if (!j["tables"].is_object()) return "\"tables\": expected { NAME: [ values ] }";
            for (auto& [name, t] : j["tables"].items())
                if (auto e = table(name, t)) return e;
        }
        if (!j.contains("states") || !j["states"].is_object() || j["states"].empty())
            return "needs \"states\": { NAME: { ... } }";
        // Names first, so that transitions may name any state.
        for (auto& [name, s] : j["states"].items()) {
            (void)s;
            def.states.push_back(StateDef{name, {}, {}, {}, {}});
        }
        std::string initial;
        // Can be looked up only now that the names are in def.states. It is required even if the
        // machine has a single state.
        if (auto e = needString(j, "initial", initial)) return e;
        def.initial = findState(initial);
        if (def.initial < 0) return "\"initial\": unknown state '" + initial + "'";
        for (auto& [name, s] : j["states"].items()) {
            // findState can't fail here, as the names came from this same object. The reference
            // stays valid while the body is read because def.states no longer grows.
            StateDef& state = def.states[static_cast<std::size_t>(findState(name))];
            const std::string where = "state '" + name + "'";
            if (!s.is_object()) return where + ": expected { \"enter\", \"exit\", \"during\", \"transitions\" }";
            if (auto e = onlyKeys(s, {"enter", "exit", "during", "transitions"})) return where + ": " + *e;
            if (s.contains("enter"))
                if (auto e = actions(s["enter"], state.enter, where + ": enter")) return e;
            if (s.contains("exit"))
                if (auto e = actions(s["exit"], state.exit, where + ": exit")) return e;
            if (s.contains("during"))
                if (auto e = actions(s["during"], state.during, where + ": during")) return e;
            if (s.contains("transitions")) {
                if (!s["transitions"].is_array()) return where + ": \"transitions\": expected a list";
                for (std::size_t i = 0; i < s["transitions"].size(); ++i) {
                    TransitionDef t;
                    if (auto e = transition(s["transitions"][i], t, where + ": transition " + std::to_string(i)))
                        return e;
                    state.transitions.push_back(std::move(t));
                }
            }
        }
        for (StateDef& state : def.states) {
            const std::string where = "state '" + state.name + "'";
            // These three lists and the transitions' actions below are the places where a goto is
            // accepted, so together they cover every one.
            for (auto* list : {&state.enter, &state.exit, &state.during})
                if (auto e = resolveGoTos(*list, where)) return e;
            for (TransitionDef& t : state.transitions)
                if (auto e = resolveGoTos(t.actions, where)) return e;
        }
        return std::nullopt;
    }
};

// Walks the raw JSON at any depth instead of following the machine format, so it finds sends in
// "enter", "do" and wherever else actions stand. It runs before anything has been validated and
// must accept any shape, so a "send" that is no string is passed over here and reported later by
// action(). Duplicates are harmless, since the list is only searched.
void collectSends(const Json& j, std::vector<std::string>& out) {
    if (j.is_object()) {
        if (auto it = j.find("send"); it != j.end() && it->is_string()) out.push_back(it->get<std::string>());
        for (auto& [key, value] : j.items()) {
            (void)key;
            collectSends(value, out);
        }
    } else if (j.is_array()) {
        for (const Json& v : j) collectSends(v, out);
    }
}

void collectButtonSends(const GameObject& o, std::vector<std::string>& out) {
    // Covers the object itself and then its children at any depth. The handler must match both
    // names exactly, and one without an argument is skipped because it names no event.
    if (const Button* b = o.getComponent<Button>())
        for (const ButtonHandler& h : b->onClick)
            if (h.className == "EventSender" && h.operation == "Send" && h.argument) out.push_back(*h.argument);
    for (const auto& child : o.children()) collectButtonSends(*child, out);
}

std::vector<std::string> eventsSentByFile(const SceneFile& file, const Json& machines) {
    std::vector<std::string> out;
    collectSends(machines, out);
    for (const auto& r : file.roots) collectButtonSends(*r, out);
    return out;
}

}  // namespace

// Either all machines of the file are returned or an error for the first one that is wrong; the
// machines read before it are dropped with the set.
Result<MachineSet> readMachines(const SceneFile& file, const Registry& registry, const MachineCatalog& catalog) {
    MachineSet set;
    auto it = file.extra.find("machines");
    // A scene without "machines" is no error and yields an empty set.
    if (it == file.extra.end()) return set;
    const std::string label = "machines: " + (file.file.empty() ? file.name : file.file.string());
    if (!it->is_array()) return engine::Error{label + ": expected a list of machines"};
    // Gathered once, over all machines and before any is read, so a machine may wait for an event
    // that a later one in the list sends.
    const std::vector<std::string> events = eventsSentByFile(file, *it);
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& m = (*it)[i];
        std::string name;
        // needString runs only if `m` is an object. Until the name is known the message can only
        // give the position, counted from 0.
        if (!m.is_object() || needString(m, "name", name))
            return engine::Error{label + ": machine " + std::to_string(i) + ": needs a \"name\" string"};
        for (const MachineDef& other : set.machines)
            if (other.name == name)
                return engine::Error{label + ": machine '" + name + "': a second machine of that name"};
        // The initialisers follow the order in which MachineReader declares its members, the {}
        // being the empty `def`; a change there must be repeated here. A new reader for each
        // machine keeps variables, tables and states from leaking into the next one.
        MachineReader reader{file, registry, catalog, {}, events};
        // read() permits the key "name" but does not store it, so the name is set here.
        reader.def.name = name;
        if (auto e = reader.read(m)) return engine::Error{label + ": machine '" + name + "': " + *e};
        set.machines.push_back(std::move(reader.def));
    }
    return set;
}

}  // namespace engine
