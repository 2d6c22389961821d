// One command-line reader for the game and the server: long options
// (`--name VALUE`, `--name=VALUE`), one-letter ones (`-h`), `--` to end the
// options, and a usage block wrapped to the terminal's usual 80 columns.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

struct Option {
    std::string_view name;         // "--seed"
    char letter = 0;               // 'h' for "-h"; 0 for none
    std::string_view valueName;    // "N"; empty for a switch
    std::string_view description;  // one paragraph, wrapped when printed
};

// Called for each option met, left to right, with its index in the table and
// its value (empty for a switch). Returns a problem line, or nothing.
using TakeOption = std::function<std::optional<std::string>(std::size_t index, std::string_view value)>;
// Called for each argument that is no option (every one after "--").
using TakeArgument = std::function<std::optional<std::string>(std::string_view argument)>;

// Reads `args` (the program name left out) against `options`. Returns the
// first problem as one line, or nothing when every argument was taken:
//   "unknown option '--fast'", "unexpected argument 'x'" (when `argument` is
//   empty), "--seed given twice", "--frames: missing value",
//   "--headless: takes no value".
// A value given in the separate form may not be empty nor start with "--":
// "--script --trace" is a forgotten file name far more often than a file
// named "--trace" ("--script=--trace" and "./--trace" still name one).
std::optional<std::string> parse(std::span<const Option> options, std::span<const char* const> args,
                                 const TakeOption& take, const TakeArgument& argument = {});

// TEXT in single quotes, as problem lines show what was given.
std::string quoted(std::string_view text);

constexpr std::size_t kColumns = 80;

// TEXT's words in lines of at most `width` columns, the first `firstIndent`
// spaces in, the others `indent` (a word longer than a line stands alone).
// Every line ends with a newline; an empty text gives no line.
std::string wrap(std::string_view text, std::size_t indent, std::size_t width = kColumns,
                 std::optional<std::size_t> firstIndent = std::nullopt);

// The options as a usage block: one entry per option in table order, "  -h,
// --help" or "  --seed N" on the left, the description wrapped in a column
// three spaces right of the longest left part (an over-long left part gets
// the description on the next line). Every line fits in `width` columns.
std::string optionList(std::span<const Option> options, std::size_t width = kColumns);

}  // namespace cli
