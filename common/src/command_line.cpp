/*
 * Turns a program's arguments into callback calls checked against an option table, and lays the
 * same kind of table out as help text. parse walks the arguments once, left to right, and hands
 * over each accepted one at once, so callbacks for earlier arguments have already run when a later
 * one is refused. For the help text, optionList measures the left parts to find one description
 * column, then has wrap break each description at it. No state outlives a call.
 */
#include "common/command_line.h"

#include <algorithm>
#include <vector>

namespace cli {

namespace {

constexpr std::size_t kMaxColumn = 32;  // descriptions never start further right

std::string leftPart(const Option& option) {
    std::string left;
    if (option.letter != 0) {
        left += '-';
        left += option.letter;
        left += ", ";
    }
    left += option.name;
    if (!option.valueName.empty()) {
        left += ' ';
        left += option.valueName;
    }
    return left;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

std::optional<std::string> parse(std::span<const Option> options, std::span<const char* const> args,
                                 const TakeOption& take, const TakeArgument& argument) {
    // One flag per table entry, not per spelling, so "-h --help" is refused as given twice just
    // like "--help --help".
    std::vector<bool> seen(options.size(), false);
    const auto takeArgument = [&](std::string_view token) -> std::optional<std::string> {
        if (!argument) return "unexpected argument " + quoted(token);
        return argument(token);
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A null entry is read as an empty argument; the empty test below must come before
        // front(), which needs at least one character.
        const std::string_view token = args[i] != nullptr ? args[i] : "";
        if (optionsEnded || token.empty() || token.front() != '-') {
            if (auto problem = takeArgument(token)) return problem;
            continue;
        }
        if (token == "--") {
            optionsEnded = true;
            continue;
        }

        // "--name", "--name=value" or "-x".
        std::string_view name = token;
        std::optional<std::string_view> inlineValue;
        if (token.starts_with("--")) {
            if (const std::size_t eq = token.find('='); eq != std::string_view::npos) {
                name = token.substr(0, eq);
                inlineValue = token.substr(eq + 1);
            }
        }
        // The short form needs exactly two characters, so a lone "-" or grouped letters such as
        // "-ab" match nothing and are reported as unknown.
        const auto found = std::find_if(options.begin(), options.end(), [&](const Option& o) {
            if (name.starts_with("--")) return o.name == name;
            return o.letter != 0 && name.size() == 2 && name[1] == o.letter;
        });
        if (found == options.end()) return "unknown option " + quoted(token);
        const Option& option = *found;
        const auto index = static_cast<std::size_t>(found - options.begin());
        if (seen[index]) return std::string(option.name) + " given twice";
        seen[index] = true;

        std::string_view value;
        if (option.valueName.empty()) {
            if (inlineValue) return std::string(option.name) + ": takes no value";
        } else if (inlineValue) {
            if (inlineValue->empty()) return std::string(option.name) + ": missing value";
            value = *inlineValue;
        } else {
            // Only a leading "--" rules the next argument out, so "--seed -5" gives the value
            // "-5". The size test comes first to keep args[i + 1] in range.
            const bool missing = i + 1 == args.size() || args[i + 1] == nullptr ||
                                 std::string_view(args[i + 1]).empty() ||
                                 std::string_view(args[i + 1]).starts_with("--");
            if (missing) return std::string(option.name) + ": missing value";
            // Steps over the value, or the loop would read it again as an argument of its own.
            value = args[++i];
        }
        if (auto problem = take(index, value)) return problem;
    }
    return std::nullopt;
}

std::string wrap(std::string_view text, std::size_t indent, std::size_t width, std::optional<std::size_t> firstIndent) {
    std::string out;
    std::size_t lineStart = 0;  // where the current line begins in `out`
    bool lineHasWord = false;
    const auto newLine = [&](std::size_t spaces) {
        lineStart = out.size();
        out.append(spaces, ' ');
        lineHasWord = false;
    };
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const std::size_t begin = text.find_first_not_of(' ', pos);
        if (begin == std::string_view::npos) break;
        std::size_t end = text.find(' ', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(begin, end - begin);
        pos = end;
        if (first) {
            newLine(firstIndent.value_or(indent));
            first = false;
        }
        const std::size_t used = out.size() - lineStart;
        // The used columns include the indent: with width 10 and "  abcd" written, a three-letter
        // word fits (6 + 1 + 3) and a four-letter one moves down. Without the lineHasWord test, an
        // over-long first word would leave a blank line above it.
        if (lineHasWord && used + 1 + word.size() > width) {
            out += '\n';
            newLine(indent);
        }
        if (lineHasWord) out += ' ';
        out += word;
        lineHasWord = true;
    }
    if (!first) out += '\n';
    return out;
}

std::string optionList(std::span<const Option> options, std::size_t width) {
    std::size_t longest = 0;
    for (const Option& option : options) longest = std::max(longest, leftPart(option).size());
    // Two columns of margin and three of gap: a longest left part of "--seed N" (8) puts
    // descriptions at column 13.
    const std::size_t column = std::min(2 + longest + 3, kMaxColumn);

    std::string out;
    for (const Option& option : options) {
        std::string line = "  " + leftPart(option);
        // At least one space must remain before the description: at column 32 a left part of 29
        // characters still shares its line, one of 30 does not. This also keeps the subtraction
        // below from wrapping around.
        if (line.size() + 1 > column) {
            out += line;
            out += '\n';
            out += wrap(option.description, column, width);
            continue;
        }
        line.append(column - line.size(), ' ');
        // Wrapped as if the left part were spaces, which it then replaces.
        const std::string described = wrap(option.description, column, width);
        out += line;
        // An empty description wraps to an empty string, and substr throws when started past the
        // end, hence the min.
        out += std::string_view(described).substr(std::min(column, described.size()));
        if (described.empty()) out += '\n';
    }
    return out;
}

}  // namespace cli
