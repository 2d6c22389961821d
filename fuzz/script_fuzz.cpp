// Feeds arbitrary bytes to the script reader. Beyond not crashing, a result
// must keep the reader's promises: errors are one located line, and every
// action read is well formed and passed the validator.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/script/script.h"

namespace {

// These two tables are all that validate accepts, and the Call and Set checks below test against
// them again. An action that skipped the validator, or was changed after it, therefore aborts the
// run.
constexpr std::array<std::string_view, 3> kClasses{"GameManager", "Figure", "Label"};
constexpr std::array<std::string_view, 4> kMembers{"StartRun", "SetLevel", "speed", "text"};
constexpr std::string_view kBlanks = " \t\r\v\f\n";

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view candidate : names) {
        if (candidate == name) return true;
    }
    return false;
}

// Passed to parseScript as its callback. The class is tested before the member, so when both are
// unknown only the class is reported. The empty Status at the end means the action is accepted.
engine::Status validate(const engine::ScriptAction& action) {
    if (!contains(kClasses, action.name)) return engine::Error{"unknown class '" + action.name + "'"};
    if (!contains(kMembers, action.member)) return engine::Error{"unknown member '" + action.member + "'"};
    return {};
}

bool isWord(std::string_view word) { return !word.empty() && word.find_first_of(kBlanks) == std::string_view::npos; }

// Uses abort rather than assert, so the checks still run in builds that define NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = engine::parseScript(text, "fuzz.txt", validate);

    if (!result) {
        check(result.error().starts_with("fuzz.txt:"));
        check(result.error().find('\n') == std::string::npos);
        return 0;
    }

    using Kind = engine::ScriptAction::Kind;
    int previousLine = 0;
    for (const engine::ScriptAction& action : *result) {
        check(action.line > previousLine);
        previousLine = action.line;
        // The signbit test is needed for -0.0, which passes the >= 0.0 test.
        check(std::isfinite(action.time) && action.time >= 0.0 && !std::signbit(action.time));
        switch (action.kind) {
            case Kind::Tap:
            case Kind::Quit:
                check(action.name.empty() && action.member.empty() && !action.argument);
                break;
            case Kind::Key:
            case Kind::Click:
                check(isWord(action.name) && action.member.empty() && !action.argument);
                break;
            case Kind::Call:
                check(contains(kClasses, action.name) && contains(kMembers, action.member));
                check(!action.argument || isWord(*action.argument));
                break;
            case Kind::Set: {
                check(contains(kClasses, action.name) && contains(kMembers, action.member));
                check(action.argument.has_value());
                const std::string_view value = *action.argument;
                // Emptiness is tested first because front and back need at least one character.
                // Only the ends must be free of blanks: "a b" passes, "a " does not.
                check(!value.empty() && kBlanks.find(value.front()) == std::string_view::npos &&
                      kBlanks.find(value.back()) == std::string_view::npos);
                check(value.find('\n') == std::string_view::npos);
                break;
            }
        }
    }
    return 0;
}
