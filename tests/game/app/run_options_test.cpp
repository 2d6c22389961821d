/*
 * Checks how a command line becomes a RunOptions value or one exact error message, and that the
 * usage text agrees with the parser. Tables of good and bad command lines run through parse; good
 * ones are compared field by field, bad ones by their message. The kUsage table then serves twice:
 * its rows are matched against the wrapped usage text, and each row is turned back into a command
 * line that must be accepted. A new or reworded option therefore needs its row in kUsage changed
 * along with the usage text.
 */
#include "app/run_options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The arguments start with the first option, without the program name. The span only borrows the
// vector's storage, which lives until the call returns.
engine::Result<RunOptions> parse(const std::vector<const char*>& args) {
    return parseRunOptions(std::span<const char* const>(args.data(), args.size()));
}

// Brackets make empty arguments and stray spaces visible in a failure: {"--frames", ""} is shown
// as "[--frames] [] ".
std::string describe(const std::vector<const char*>& args) {
    std::string out;
    for (const char* arg : args) {
        out += '[';
        out += arg;
        out += "] ";
    }
    return out;
}

// Compares member by member so that a failure names the field. A good case can only check what has
// a line here, so a field used in those tables needs one too.
void expectSame(const RunOptions& expected, const RunOptions& actual) {
    EXPECT_EQ(expected.headless, actual.headless);
    // Allows for rounding in the last digits, as 1e-3 and 0.001 may be reached by different
    // routes.
    EXPECT_DOUBLE_EQ(expected.dt, actual.dt);
    EXPECT_EQ(expected.seed, actual.seed);
    EXPECT_EQ(expected.dataDir, actual.dataDir);
    EXPECT_EQ(expected.scene, actual.scene);
    EXPECT_EQ(expected.script, actual.script);
    EXPECT_EQ(expected.dumpState, actual.dumpState);
    EXPECT_EQ(expected.frames, actual.frames);
    EXPECT_EQ(expected.seconds, actual.seconds);
    EXPECT_EQ(expected.autoplay, actual.autoplay);
    EXPECT_EQ(expected.levels, actual.levels);
    EXPECT_EQ(expected.trace, actual.trace);
    EXPECT_EQ(expected.help, actual.help);
    EXPECT_EQ(expected.window, actual.window);
    EXPECT_EQ(expected.screenshot, actual.screenshot);
    EXPECT_EQ(expected.vsync, actual.vsync);
    EXPECT_EQ(expected.verbose, actual.verbose);
    EXPECT_EQ(expected.version, actual.version);
}

// Fields that `expected` does not name keep their defaults, so a case also checks that the options
// leave those fields alone. Designated initialisers must follow the order in which RunOptions
// declares its members.
struct GoodCase {
    std::vector<const char*> args;
    RunOptions expected;
};

TEST(RunOptions, AcceptsGoodCommandLines) {
    // The large numbers are the top of each type's range: 2^64 - 1 for --seed, 2^63 - 1 for
    // --frames and 2^31 - 1 for --levels. The bad cases use the next number up. Zero is a real
    // value for --seed, --frames and --seconds, distinct from the option being absent.
    const std::vector<GoodCase> cases = {
        {{}, {}},
        {{"--headless", "--trace"}, {.headless = true, .trace = true}},
        {{"--dt", "0.5"}, {.dt = 0.5}},
        {{"--dt", "1"}, {.dt = 1.0}},
        {{"--dt", "1e-3"}, {.dt = 0.001}},
        {{"--seed", "0"}, {.seed = 0}},
        {{"--seed", "18446744073709551615"}, {.seed = 18446744073709551615ull}},
        {{"--frames", "0"}, {.frames = 0}},
        {{"--frames", "9223372036854775807"}, {.frames = 9223372036854775807ll}},
        {{"--seconds", "0"}, {.seconds = 0.0}},
        {{"--seconds", "2.25"}, {.seconds = 2.25}},
        {{"--autoplay", "--levels", "3"}, {.autoplay = true, .levels = 3}},
        // --autoplay may come after --levels.
        {{"--levels", "2147483647", "--autoplay"}, {.autoplay = true, .levels = 2147483647}},
        {{"--data-dir", "/tmp/d", "--scene", "a scene.json", "--script", "./--trace", "--dump-state", "out.json"},
         {.dataDir = "/tmp/d", .scene = "a scene.json", .script = "./--trace", .dumpState = "out.json"}},
        // A negative-looking value is a value, not an option.
        {{"--script", "-s.txt"}, {.script = "-s.txt"}},
        {{"--window", "1080x1920", "--screenshot", "a.png"}, {.window = {1080, 1920}, .screenshot = "a.png"}},
        {{"--window", "1080x1920", "--no-vsync"}, {.window = {1080, 1920}, .vsync = false}},
        {{"--window", "1x8192"}, {.window = {1, 8192}}},
        {{"--help"}, {.help = true}},
        {{"--headless", "--help", "--frames", "10"}, {.headless = true, .frames = 10, .help = true}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const auto result = parse(c.args);
        // Has to end the test on a refusal, because expectSame reads the value, which exists only
        // on success.
        ASSERT_TRUE(result.ok()) << result.error();
        expectSame(c.expected, *result);
    }
}

TEST(RunOptions, DefaultsAreTheDocumentedOnes) {
    const auto result = parse({});
    ASSERT_TRUE(result.ok());
    const RunOptions& options = *result;
    EXPECT_DOUBLE_EQ(options.dt, 1.0 / 60.0);
    // An absent seed stays empty instead of becoming 0, so that it can be told from "--seed 0".
    EXPECT_FALSE(options.seed.has_value());
    EXPECT_FALSE(options.frames.has_value());
    EXPECT_FALSE(options.headless);
    // The parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(options.window, (RunOptions::Size{360, 640}));
    EXPECT_FALSE(options.screenshot.has_value());
}

// `error` is the whole message, with no line break at its end, and is compared for equality.
struct BadCase {
    std::vector<const char*> args;
    std::string error;
};

TEST(RunOptions, RejectsBadCommandLinesWithOneExactLine) {
    // A value goes through several checks, and the message tells which one failed. "1e999" is a
    // number too large for a double, so it is out of range; "1e-300" can be stored and fails the
    // 0.001 limit instead. A following word that starts with "--" is not taken as a value, so
    // "--frames --trace" lacks one, while "-1" is taken and then fails its limit. The link between
    // --levels and --autoplay can be judged only after the whole line is read, since either may
    // come first.
    const std::vector<BadCase> cases = {
        {{"--fast"}, "unknown option '--fast'"},
        {{"--HEADLESS"}, "unknown option '--HEADLESS'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-hv"}, "unknown option '-hv'"},
        {{"-"}, "unknown option '-'"},
        {{"---dt", "0.5"}, "unknown option '---dt'"},
        {{"--=5"}, "unknown option '--=5'"},
        {{"--fast=1"}, "unknown option '--fast=1'"},
        {{"game.json"}, "unexpected argument 'game.json'"},
        {{"--frames", "5", "6"}, "unexpected argument '6'"},

        {{"--dt", "abc"}, "--dt: 'abc' is not a number"},
        {{"--dt", "1/60"}, "--dt: '1/60' is not a number"},
        {{"--dt", "0.5s"}, "--dt: '0.5s' is not a number"},
        {{"--dt", " 0.5"}, "--dt: ' 0.5' is not a number"},
        {{"--dt", "+0.5"}, "--dt: '+0.5' is not a number"},
        {{"--dt", "0x1p-4"}, "--dt: '0x1p-4' is not a number"},
        {{"--dt", "nan"}, "--dt: 'nan' is not a number"},
        {{"--dt", "inf"}, "--dt: 'inf' is not a number"},
        {{"--dt", "1e999"}, "--dt: '1e999' is out of range"},
        {{"--dt", "0"}, "--dt: '0' must be >= 0.001 and <= 1"},
        {{"--dt", "-0.1"}, "--dt: '-0.1' must be >= 0.001 and <= 1"},
        {{"--dt", "1.0001"}, "--dt: '1.0001' must be >= 0.001 and <= 1"},
        {{"--dt", "1e-300"}, "--dt: '1e-300' must be >= 0.001 and <= 1"},
        {{"--dt", "0.000999"}, "--dt: '0.000999' must be >= 0.001 and <= 1"},

        {{"--frames"}, "--frames: missing value"},
        {{"--frames", ""}, "--frames: missing value"},
        {{"--frames", "--trace"}, "--frames: missing value"},
        {{"--script"}, "--script: missing value"},
        {{"--scene", "--headless"}, "--scene: missing value"},
        {{"--frames", "12x"}, "--frames: '12x' is not a whole number"},
        {{"--frames", "1.5"}, "--frames: '1.5' is not a whole number"},
        {{"--frames", "-1"}, "--frames: '-1' must be >= 0"},
        {{"--frames", "9223372036854775808"}, "--frames: '9223372036854775808' is out of range"},

        {{"--seed", "-1"}, "--seed: '-1' is not an unsigned whole number"},
        {{"--seed", "+1"}, "--seed: '+1' is not an unsigned whole number"},
        {{"--seed", "0x10"}, "--seed: '0x10' is not an unsigned whole number"},
        {{"--seed", "18446744073709551616"}, "--seed: '18446744073709551616' is out of range"},

        {{"--window", "360"}, "--window: '360' is not WIDTHxHEIGHT"},
        {{"--window", "360x"}, "--window: '360x' is not WIDTHxHEIGHT"},
        {{"--window", "0x640"}, "--window: '0x640' is not WIDTHxHEIGHT"},
        {{"--window", "360X640"}, "--window: '360X640' is not WIDTHxHEIGHT"},
        {{"--window", "360x640x2"}, "--window: '360x640x2' is not WIDTHxHEIGHT"},
        {{"--window", "9000x640"}, "--window: '9000x640' is larger than 8192x8192"},
        {{"--screenshot"}, "--screenshot: missing value"},

        {{"--seconds", "-1"}, "--seconds: '-1' must be >= 0"},
        {{"--epoch", "-1"}, "--epoch: '-1' must be >= 0"},
        {{"--epoch", "1.5"}, "--epoch: '1.5' is not a whole number"},
        {{"--seconds", "inf"}, "--seconds: 'inf' is not a number"},

        {{"--autoplay", "--levels", "0"}, "--levels: '0' must be >= 1"},
        {{"--autoplay", "--levels", "2147483648"}, "--levels: '2147483648' is out of range"},
        {{"--levels", "3"}, "--levels needs --autoplay"},

        {{"--seed", "1", "--seed", "2"}, "--seed given twice"},
        {{"--trace", "--headless", "--trace"}, "--trace given twice"},
        {{"--help", "--help"}, "--help given twice"},
        {{"-h", "--help"}, "--help given twice"},
        {{"--seed=1", "--seed", "2"}, "--seed given twice"},

        // Left to right, first problem wins.
        {{"--dt", "abc", "--fast"}, "--dt: 'abc' is not a number"},
        {{"--fast", "--dt", "abc"}, "unknown option '--fast'"},
        // --help does not hide a mistake on either side of it.
        {{"--help", "--fast"}, "unknown option '--fast'"},
        {{"--fast", "--help"}, "unknown option '--fast'"},
        {{"--help", "--levels", "2"}, "--levels needs --autoplay"},
        {{"--services", "ftp://127.0.0.1"}, "--services: 'ftp://127.0.0.1' is not an http or https address"},
        {{"--services", "127.0.0.1:8080"}, "--services: '127.0.0.1:8080' is not an http or https address"},
    };
    // Each case must be refused with its own text, so a case that fails for a different reason
    // than intended is noticed as well.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const auto result = parse(c.args);
        // error() is read only after this has made sure that there is one.
        ASSERT_FALSE(result.ok()) << "accepted";
        EXPECT_EQ(c.error, result.error());
    }
}

// The forms every command-line program takes: "--opt=value", the one-letter
// switches, "--" to end the options; and their mistakes.
TEST(RunOptions, TakesTheUsualForms) {
    // An inline value is everything after the first '=', so "--data-dir=a=b" gives "a=b". It also
    // lifts the rule that a value may not start with "--", which is why "--script=--trace" works
    // here while "--script --trace" would lack a value.
    const std::vector<GoodCase> good = {
        {{"--dt=0.5"}, {.dt = 0.5}},
        {{"--seed=7", "--headless"}, {.headless = true, .seed = 7}},
        {{"--window=1080x1920", "--frames=3"}, {.frames = 3, .window = {1080, 1920}}},
        // The inline form may name a file that looks like an option, or holds '='.
        {{"--script=--trace"}, {.script = "--trace"}},
        {{"--data-dir=a=b"}, {.dataDir = "a=b"}},
        {{"-h"}, {.help = true}},
        {{"-v"}, {.verbose = true}},
        {{"--verbose", "--trace"}, {.trace = true, .verbose = true}},
        {{"--version"}, {.version = true}},
        {{"--"}, {}},
        {{"--headless", "--"}, {.headless = true}},
    };
    for (const GoodCase& c : good) {
        SCOPED_TRACE(describe(c.args));
        const auto result = parse(c.args);
        ASSERT_TRUE(result.ok()) << result.error();
        expectSame(c.expected, *result);
    }

    // An empty inline value counts as missing, and a switch refuses any value, even "1" or "yes".
    // The short and long forms are one option, so "-v --verbose" is a repeat. Only the first "--"
    // ends the options; a second one is an ordinary argument.
    const std::vector<BadCase> bad = {
        {{"--dt="}, "--dt: missing value"},
        {{"--dt=abc"}, "--dt: 'abc' is not a number"},
        {{"--frames=-1"}, "--frames: '-1' must be >= 0"},
        {{"--headless=1"}, "--headless: takes no value"},
        {{"--help=yes"}, "--help: takes no value"},
        // After "--" nothing is an option, and the game takes no arguments.
        {{"--", "--headless"}, "unexpected argument '--headless'"},
        {{"--headless", "--", "x"}, "unexpected argument 'x'"},
        {{"--", "--"}, "unexpected argument '--'"},
        {{"-v", "--verbose"}, "--verbose given twice"},
        {{"--version", "--version"}, "--version given twice"},
        {{"--version", "--fast"}, "unknown option '--fast'"},
    };
    for (const BadCase& c : bad) {
        SCOPED_TRACE(describe(c.args));
        const auto result = parse(c.args);
        ASSERT_FALSE(result.ok()) << "accepted";
        EXPECT_EQ(c.error, result.error());
    }
}

// Splits at line breaks and drops them. Blank lines inside the text stay as empty strings, which
// the section checks rely on, but a final line break adds no extra entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One option of the usage text, and the source of a command line that tries it. The description is
// written unwrapped, so rewrapping the usage text does not touch this table.
struct UsageLine {
    const char* option;       // as shown, with its value name
    const char* description;  // the whole description on one line
    const char* sampleValue;  // a value the parser must accept, or nullptr for a switch
};

// Users read this block; options, their order and wording are fixed.
const std::vector<UsageLine> kUsage = {
    {"--headless", "no window and no sound device; frames advance by --dt of game time as fast as the processor allows",
     nullptr},
    {"--dt SECONDS", "frame duration in headless runs (default 1/60)", "0.25"},
    {"--seed N", "seed of the shared random generator (default: from the clock)", "7"},
    {"--data-dir DIR", "folder of the stored settings (default: the user's data folder)", "d"},
    {"--scene FILE", "scene file to load (default: the game's own scene)", "s.json"},
    {"--frames N", "end after N frames", "3"},
    {"--seconds S", "end once game time reaches S seconds", "1.5"},
    {"--script FILE", "timed input and calls (below)", "in.txt"},
    {"--autoplay",
     "a built-in player plays the game: it starts each run with the play button on the level the menu offers, "
     "taps at the branches, and wins level after level; when the run ends it prints a short summary (levels won, "
     "runs lost, frames, game time, wall-clock time, frames per second)",
     nullptr},
    {"--levels N", "with --autoplay: end after N levels won", "2"},
    {"--trace", "write the engine trace (below) to standard output", nullptr},
    {"--dump-state FILE", "write a JSON snapshot of the game state when the run ends", "out.json"},
    {"--record FILE", "write the replay of the last run played (a documented, versioned format)", "run.replay"},
    {"--replay FILE",
     "play a replay back; headless it exits 0 when the run ends as recorded, 1 when it does not, 2 for a file it "
     "refuses",
     "run.replay"},
    {"--watch ID",
     "fetch the replay ID (32 hex digits, from the service's leaderboards) and play it, as the leaderboard's "
     "\"Watch\" does",
     "0123456789abcdef0123456789abcdef"},
    {"--window WxH", "size of the window, or of the offscreen picture, in pixels (default 360x640)", "1080x1920"},
    {"--screenshot FILE",
     "when the run ends, write the last drawn frame as a PNG of the window's size (headless runs then draw "
     "offscreen, with no display)",
     "shot.png"},
    {"--no-vsync", "draw as fast as possible instead of once per display refresh (for measurements)", nullptr},
    {"--epoch SECONDS",
     "the real-time clock (heart refills) starts at this Unix time and then follows game time; the daily run's "
     "day follows it too",
     "1767225600"},
    {"--services URL", "talk to the game's online service at URL instead of the in-process one",
     "http://127.0.0.1:8080"},
    {"--ads FILE", "a test configuration of the ad layer (failing loads, not-ready shows, failed opens, paid values)",
     "ads.json"},
    {"-v, --verbose", "ordinary log lines on the console too (below)", nullptr},
    {"-h, --help", "print this usage and exit 0", nullptr},
    {"--version", "print the version and exit 0", nullptr},
};

TEST(RunOptions, UsageListsEveryOptionInOrderWrappedInItsColumn) {
    const std::vector<std::string> text = lines(usageText());
    // Guards the access to text[0] below.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], "zigzag [options]");
    for (const std::string& line : text) EXPECT_LE(line.size(), 80u) << line;

    // The longest heads, such as "--screenshot FILE", have 17 characters: 2 + 17 + 3 = 22. A
    // longer option needs a wider column here, in step with the usage text.
    constexpr std::size_t kColumn = 22;  // two spaces, the longest option, three spaces
    const std::string indent(kColumn, ' ');
    // Index of the next unread line; it starts behind the title and moves past each option
    // together with its continuation lines.
    std::size_t at = 1;
    for (const UsageLine& usage : kUsage) {
        SCOPED_TRACE(usage.option);
        ASSERT_LT(at, text.size());
        std::string head = "  " + std::string(usage.option);
        // Pads the head to exactly kColumn characters: "  --dt SECONDS" has 14 and gets 8 more. A
        // head longer than the column would make this unsigned difference wrap round to a huge
        // count.
        head.append(kColumn - head.size(), ' ');
        // Stopping here also protects the next step: a line equal to the head over 22 characters
        // is long enough for substr(kColumn), which throws when the start lies past the end.
        ASSERT_EQ(text[at].substr(0, kColumn), head);
        // The description, its continuation lines put back together.
        std::string description = text[at].substr(kColumn);
        // A continuation line has blanks across the whole column, whereas an option line has its
        // dash at the third character and a blank line is too short, so both end the loop.
        for (++at; at < text.size() && text[at].starts_with(indent); ++at) {
            // One space stands for each wrap, so the usage text must break at a single space and
            // leave none at the end of a line.
            description += ' ';
            description += text[at].substr(kColumn);
        }
        EXPECT_EQ(description, usage.description);
    }
    // The option list ends with the last option, then a blank line.
    ASSERT_LT(at, text.size());
    // An option that the usage text lists after the last row of kUsage would show up here.
    EXPECT_EQ(text[at], "");
}

// "(below)" in an option's description refers to a section that follows.
TEST(RunOptions, UsageHoldsEverySectionItsOptionsReferTo) {
    const std::string text = usageText();
    const std::vector<std::string> all = lines(text);
    // A section is a blank line, the title alone on its line, and then an indented line with some
    // text. Matching the whole shape keeps a title word inside a sentence from counting.
    const auto hasSection = [&](const std::string& title) {
        // Starts at 1 and stops one short of the end, as both neighbours are read. Adding to i
        // instead of subtracting from size() keeps the test right for an empty list.
        for (std::size_t i = 1; i + 1 < all.size(); ++i)
            if (all[i - 1].empty() && all[i] == title && all[i + 1].starts_with("  ") && all[i + 1].size() > 2)
                return true;
        return false;
    };
    // Each option whose description says "(below)", with the title of the section it points to.
    const struct {
        const char* option;
        const char* section;
    } references[] = {{"--script FILE", "Script"}, {"--trace", "Trace"}, {"-v, --verbose", "Console"}};
    std::size_t belowCount = 0;
    // Counts over the whole usage text, not just the option list. The mark holds no space, so
    // wrapping cannot split it.
    for (std::size_t at = text.find("(below)"); at != std::string::npos; at = text.find("(below)", at + 1)) ++belowCount;
    // Ties the table to the text: a new "(below)" fails here until its option and section are
    // added to the references.
    EXPECT_EQ(belowCount, std::size(references)) << "a \"(below)\" with no section, or one not checked here";
    for (const auto& reference : references) {
        SCOPED_TRACE(reference.option);
        // Stays false when no row of kUsage has this option, so a renamed option fails as well as
        // a reworded one.
        bool found = false;
        for (const UsageLine& usage : kUsage)
            if (std::string(usage.option) == reference.option)
                found = std::string(usage.description).find("(below)") != std::string::npos;
        EXPECT_TRUE(found) << "the option no longer refers below";
        EXPECT_TRUE(hasSection(reference.section)) << reference.section;
    }
    EXPECT_TRUE(hasSection("Environment"));
    EXPECT_NE(text.find("ZIGZAG_ASSET_DIR"), std::string::npos);
    EXPECT_TRUE(hasSection("Exit status"));
}

// Every option the usage shows must be one the parser takes, with the value
// it documents and the field it names.
TEST(RunOptions, EveryOptionInTheUsageIsAccepted) {
    for (const UsageLine& usage : kUsage) {
        std::string flag = usage.option;
        // Keeps the long form of a pair: "-h, --help" becomes "--help".
        if (flag.starts_with("-") && flag.find(", ") != std::string::npos) flag = flag.substr(flag.find(", ") + 2);
        // Cuts off the value name: "--dt SECONDS" becomes "--dt". A switch has no space, and find
        // then returns npos, which keeps the whole string.
        flag = flag.substr(0, flag.find(' '));
        SCOPED_TRACE(flag);
        // The vector holds a pointer into `flag`, so `flag` must not change from here until parse
        // has returned.
        std::vector<const char*> args = {flag.c_str()};
        if (usage.sampleValue != nullptr) args.push_back(usage.sampleValue);
        // --levels is refused on its own. The order does not matter, so its partner can simply
        // follow.
        if (flag == "--levels") args.push_back("--autoplay");
        const auto result = parse(args);
        ASSERT_TRUE(result.ok()) << result.error();
        const RunOptions& o = *result;
        // A fresh value supplies the defaults to compare with, so a changed default needs no edit
        // here, provided the sample value still differs from it.
        const RunOptions defaults;
        // Optional fields count as set as soon as they hold something; the others must differ from
        // their default. For instance "--dt 0.25" differs from 1/60 and "--window 1080x1920" from
        // 360x640. A sample equal to the default would look like an option that did nothing. A new
        // option needs its field added to this list.
        const bool changed = o.headless != defaults.headless || o.dt != defaults.dt || o.seed || o.dataDir || o.scene ||
                             o.script || o.dumpState || o.frames || o.seconds || o.levels || o.epoch ||
                             o.autoplay != defaults.autoplay || o.trace != defaults.trace || o.help != defaults.help ||
                             o.window != defaults.window || o.screenshot || o.vsync != defaults.vsync || o.services ||
                             o.ads || o.verbose || o.version || o.record || o.replay || o.watch;
        EXPECT_TRUE(changed) << "option parsed but set nothing";
    }
}

}  // namespace
