/*
 * Checks the command line reader, the word wrapper and the option list against small fixed inputs.
 * Parsing cases go through run, which gives cli::parse callbacks that record what they receive in
 * a Walk, so a test can compare option values, plain arguments and the final problem.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Order matters, as the tests name options by index: 0 is --listen, 3 the long one. An empty third
// field marks an option that takes no value.
constexpr std::array<cli::Option, 4> kOptions{{
    {"--listen", 0, "HOST:PORT", "address to serve on"},
    {"--quiet", 'q', "", "say less"},
    {"--name", 'n', "TEXT", "a name"},
    {"--very-long-option-name", 0, "SOMETHING", "a description that needs more than one line to be read in full"},
}};

struct Walk {
    std::optional<std::string> problem;
    std::vector<std::pair<std::size_t, std::string>> taken;
    std::vector<std::string> arguments;
};

Walk run(std::vector<const char*> args, bool takesArguments = false) {
    Walk r;
    const cli::TakeOption take = [&](std::size_t index, std::string_view value) -> std::optional<std::string> {
        if (value == "bad") return std::string(kOptions[index].name) + ": 'bad' is bad";
        r.taken.emplace_back(index, std::string(value));
        return std::nullopt;
    };
    // Left empty, this tells cli::parse that plain arguments are not wanted, and "file" is then
    // reported as unexpected.
    cli::TakeArgument argument;
    if (takesArguments)
        argument = [&](std::string_view a) -> std::optional<std::string> {
            r.arguments.emplace_back(a);
            return std::nullopt;
        };
    r.problem = cli::parse(kOptions, std::span<const char* const>(args.data(), args.size()), take, argument);
    return r;
}

using Taken = std::vector<std::pair<std::size_t, std::string>>;

TEST(CommandLine, ReadsEveryFormInOrder) {
    // "-x" is no option of the table and is accepted as a value here, whereas "--quiet" after "-n"
    // counts as a missing value in the problem cases below.
    const Walk r = run({"-q", "--listen=127.0.0.1:80", "-n", "a b", "--very-long-option-name", "-x"});
    ASSERT_FALSE(r.problem) << *r.problem;
    EXPECT_EQ(r.taken, (Taken{{1, ""}, {0, "127.0.0.1:80"}, {2, "a b"}, {3, "-x"}}));
}

TEST(CommandLine, ArgumentsGoToTheirReaderAndEverythingAfterTheEndMarkIsOne) {
    const Walk r = run({"file", "-q", "--", "--name", "--", "-"}, true);
    ASSERT_FALSE(r.problem) << *r.problem;
    EXPECT_EQ(r.taken, (Taken{{1, ""}}));
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"file", "--name", "--", "-"}));
}

TEST(CommandLine, StopsAtTheFirstProblem) {
    // An empty second string stands for success, so "--" alone is fine even without an argument
    // reader. Both spellings count as one option: "--name=a" followed by "-n b" is a repeat.
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"file"}, "unexpected argument 'file'"},
        {{"--"}, ""},
        {{"--nam", "x"}, "unknown option '--nam'"},
        {{"-Q"}, "unknown option '-Q'"},
        {{"-qn", "x"}, "unknown option '-qn'"},
        {{"--name"}, "--name: missing value"},
        {{"-n", ""}, "--name: missing value"},
        {{"-n", "--quiet"}, "--name: missing value"},
        {{"--name="}, "--name: missing value"},
        {{"--quiet=yes"}, "--quiet: takes no value"},
        {{"-q", "--quiet"}, "--quiet given twice"},
        {{"--name=a", "-n", "b"}, "--name given twice"},
        // The reader's own problem stops the walk, and nothing after it is read.
        {{"-n", "bad", "--nam"}, "--name: 'bad' is bad"},
        {{"--nam", "-n", "bad"}, "unknown option '--nam'"},
    };
    for (const auto& [args, problem] : cases) {
        std::string shown;
        for (const char* a : args) shown += std::string("[") + a + "] ";
        SCOPED_TRACE(shown);
        const Walk r = run(args);
        if (problem.empty()) {
            EXPECT_FALSE(r.problem) << *r.problem;
        } else {
            ASSERT_TRUE(r.problem);
            EXPECT_EQ(*r.problem, problem);
        }
    }
    // Nothing after a problem is taken.
    EXPECT_EQ(run({"-q", "--nam", "-n", "x"}).taken, (Taken{{1, ""}}));
}

// The newline that ends the text adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(CommandLine, WrapsWordsAtTheWidth) {
    // Exactly the width fits; one more column goes to the next line.
    EXPECT_EQ(cli::wrap("aaaa bbbb cc", 0, 12), "aaaa bbbb cc\n");
    EXPECT_EQ(cli::wrap("aaaa bbbb ccc", 0, 12), "aaaa bbbb\nccc\n");
    EXPECT_EQ(cli::wrap("aaaa bbbb ccc", 2, 12), "  aaaa bbbb\n  ccc\n");
    // The last argument is the column the first line starts at. Counted from 0, "aaaa bbbb" takes
    // 9 of the 12 columns; counted from the indent of 4 it would need 13 and break earlier.
    EXPECT_EQ(cli::wrap("aaaa bbbb ccc", 4, 12, 0), "aaaa bbbb\n    ccc\n");
    // A word longer than a line stands alone on its own line.
    EXPECT_EQ(cli::wrap("a abcdefghijklmnop b", 2, 8), "  a\n  abcdefghijklmnop\n  b\n");
    // Runs of spaces are one; no text is no line.
    EXPECT_EQ(cli::wrap("  a   b  ", 0, 80), "a b\n");
    EXPECT_EQ(cli::wrap("", 2, 80), "");
    EXPECT_EQ(cli::wrap("   ", 2, 80), "");
}

TEST(CommandLine, OptionListAlignsDescriptionsAndPutsAnOverLongOptionAbove) {
    const std::vector<std::string> text = lines(cli::optionList(kOptions, 50));
    // The column stops at 32, where the longest left part would push it
    // further; 18 columns are left for the descriptions.
    const std::string column(32, ' ');
    // The first left part is 20 columns wide and padded by 12 to reach 32. "address to serve on"
    // needs 19 columns, one too many, so "on" wraps. The long option is 35 wide and gets a line to
    // itself.
    const std::vector<std::string> expected = {
        "  --listen HOST:PORT" + std::string(12, ' ') + "address to serve",
        column + "on",
        "  -q, --quiet" + std::string(19, ' ') + "say less",
        "  -n, --name TEXT" + std::string(15, ' ') + "a name",
        "  --very-long-option-name SOMETHING",
        column + "a description that",
        column + "needs more than",
        column + "one line to be",
        column + "read in full",
    };
    EXPECT_EQ(text, expected);

    // With short options the column follows the longest left part: "  -b, --bb" is 10 wide, and
    // three spaces put both descriptions at column 13.
    constexpr std::array<cli::Option, 2> small{{{"--a", 0, "N", "first"}, {"--bb", 'b', "", "second"}}};
    EXPECT_EQ(cli::optionList(small), "  --a N      first\n  -b, --bb   second\n");
}

}  // namespace
