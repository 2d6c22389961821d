/*
 * Turns the text of a script into a list of timed actions, stopping at the first bad line with a
 * "file:line: reason" message. loadScript reads the file and hands its text to parseScript, which
 * cuts it into lines. readLine checks a line against the kActions table, and call and set lines
 * then go to the caller's validator as well. Actions come out in file order; times are neither
 * sorted nor required to increase.
 */
#include "engine/script/script.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "engine/core/number_text.h"
#include "engine/core/text.h"
#include "engine/core/file_storage.h"

namespace engine {
namespace {

// '\r' counts as a blank so that CRLF files read like LF files.
constexpr std::string_view kBlanks = " \t\r\v\f";

// The result is a view into the argument, so it lives no longer than that text.
std::string_view trim(std::string_view text) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(kBlanks);
    return text.substr(start, end - start + 1);
}

// Splits the first word off `text`; `text` keeps whatever follows it.
std::string_view takeWord(std::string_view& text) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const auto end = text.find_first_of(kBlanks);
    const std::string_view word = text.substr(0, end);
    // The blank after the word stays in front of the rest: "call Door open" gives "call" and
    // leaves " Door open".
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return word;
}

struct ActionInfo {
    std::string_view word;
    ScriptAction::Kind kind;
    int minWords;  // words after the action word
    int maxWords;
    bool restIsValue;        // the last argument is the rest of the line
    std::string_view usage;  // shown in messages about the arguments
};

// readLine is driven by these rows, so a plain new action needs little more than a row. maxWords
// may not exceed 3, the size of the array readLine collects the arguments in.
constexpr std::array kActions{
    ActionInfo{"tap", ScriptAction::Kind::Tap, 0, 0, false, "tap"},
    ActionInfo{"key", ScriptAction::Kind::Key, 1, 1, false, "key NAME"},
    ActionInfo{"click", ScriptAction::Kind::Click, 1, 1, false, "click NAME"},
    ActionInfo{"call", ScriptAction::Kind::Call, 2, 3, false, "call CLASS OPERATION [ARG]"},
    ActionInfo{"set", ScriptAction::Kind::Set, 3, 3, true, "set CLASS FIELD VALUE"},
    ActionInfo{"quit", ScriptAction::Kind::Quit, 0, 0, false, "quit"},
};

// Reads one line; an empty optional with an empty error means "skip it".
struct LineResult {
    std::optional<ScriptAction> action;
    std::string error;
};

// Expects a time, an action word and its arguments, in that order, and reports the first thing
// wrong without file or line; parseScript adds those.
LineResult readLine(std::string_view line, int lineNumber) {
    LineResult result;
    std::string_view rest = line;
    const std::string_view timeWord = takeWord(rest);
    // A '#' starts a comment only at the front of the first word; further along it is part of an
    // argument.
    if (timeWord.empty() || timeWord.front() == '#') return result;

    double time = 0;
    const char* const timeEnd = timeWord.data() + timeWord.size();
    const auto [ptr, ec] = engine::fromChars(timeWord.data(), timeEnd, time);
    // The whole word must be used up, so "1.5s" is refused although 1.5 could be read from it. The
    // last test turns away infinities and NaN, which parse as numbers.
    if (ec != std::errc{} || ptr != timeEnd || !std::isfinite(time)) {
        result.error = engine::quoted(timeWord) + " is not a time in seconds";
        return result;
    }
    if (time < 0.0) {
        result.error = "time " + engine::quoted(timeWord) + " is negative";
        return result;
    }

    const std::string_view actionWord = takeWord(rest);
    if (actionWord.empty()) {
        result.error = "missing action after the time";
        return result;
    }
    const ActionInfo* info = nullptr;
    for (const ActionInfo& candidate : kActions) {
        if (candidate.word == actionWord) info = &candidate;
    }
    if (info == nullptr) {
        result.error = "unknown action " + engine::quoted(actionWord);
        return result;
    }

    const auto missing = [&] {
        return std::string(info->word) + ": missing argument, expected " + engine::quoted(info->usage);
    };
    std::array<std::string_view, 3> words{};
    int count = 0;
    // Leaves the loop at the first empty word, so count is the number of arguments really given.
    // "set Door label Now open" yields "Door", "label" and "Now open", blanks inside the value
    // included.
    for (; count < info->maxWords; ++count) {
        if (info->restIsValue && count == info->maxWords - 1) {
            words[static_cast<std::size_t>(count)] = trim(rest);
            rest = {};
        } else {
            words[static_cast<std::size_t>(count)] = takeWord(rest);
        }
        if (words[static_cast<std::size_t>(count)].empty()) break;
    }
    if (count < info->minWords) {
        result.error = missing();
        return result;
    }
    // Catches words beyond maxWords, such as "tap now". After a set line nothing is left here, as
    // its value took the rest.
    if (const std::string_view extra = takeWord(rest); !extra.empty()) {
        result.error = std::string(info->word) + ": unexpected argument " + engine::quoted(extra) + ", expected " +
                       engine::quoted(info->usage);
        return result;
    }

    ScriptAction action;
    action.time = time == 0.0 ? 0.0 : time;  // "-0" reads as 0
    action.kind = info->kind;
    action.line = lineNumber;
    if (count > 0) action.name = words[0];
    if (info->kind == ScriptAction::Kind::Call || info->kind == ScriptAction::Kind::Set) {
        action.member = words[1];
        // Only a call can get here with two words; its argument is then left as it was.
        if (count > 2) action.argument = std::string(words[2]);
    }
    result.action = std::move(action);
    return result;
}

std::string located(std::string_view fileName, int lineNumber, std::string_view what) {
    std::string out(fileName);
    out += ':';
    out += std::to_string(lineNumber);
    out += ": ";
    out += what;
    return out;
}

}  // namespace

Result<std::vector<ScriptAction>> parseScript(std::string_view text, std::string_view fileName,
                                              const ScriptValidator& validate) {
    assert(validate && "parseScript needs a validator for call and set lines");
    std::vector<ScriptAction> actions;
    int lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so the number matches what an editor shows.
        ++lineNumber;
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        LineResult result = readLine(line, lineNumber);
        if (!result.error.empty()) return Error{located(fileName, lineNumber, result.error)};
        if (!result.action) continue;
        // The validator sees only call and set, whose names this parser cannot judge; the other
        // kinds pass on their syntax alone.
        if (result.action->kind == ScriptAction::Kind::Call || result.action->kind == ScriptAction::Kind::Set) {
            if (Status valid = validate(*result.action); !valid)
                return Error{located(fileName, lineNumber, valid.error())};
        }
        actions.push_back(std::move(*result.action));
    }
    return actions;
}

Result<std::vector<ScriptAction>> loadScript(const std::filesystem::path& file, const ScriptValidator& validate,
                                             FileStorage& storage) {
    const std::string name = file.string();
    std::string text;
    if (const FileStorage::Status read = storage.read(file, kScriptFile, text); !read.ok()) {
        // A refusal is passed on whole. Other failures are cut after the first ": " and given one
        // wording, so "cannot open: no such file" becomes "cannot read: no such file".
        if (read.code == FileStorage::Code::Refused) return Error{name + ": " + read.error};
        // "cannot open: REASON" or "cannot read: REASON": the reason is what counts.
        const std::size_t colon = read.error.find(": ");
        const std::string reason = colon == std::string::npos ? read.error : read.error.substr(colon + 2);
        return Error{name + ": cannot read: " + reason};
    }
    return parseScript(text, name, validate);
}

}  // namespace engine
