/*
 * Turns the command line into a RunOptions and builds the usage and version texts. cli::parse
 * reads the arguments against kOptions and hands each option's row index and value to the take
 * callback, which casts the index to an Opt and either fills a field or returns an error text.
 * Numbers go through readInteger and readNumber, which write their result only on success. Rules
 * that involve two options are checked after the whole command line is read, so the order of the
 * flags does not matter to them.
 */
#include "app/run_options.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "common/command_line.h"
#include "engine/core/number_text.h"
#include "engine/core/text.h"

namespace {

// Both bounds are allowed values. The error text in the Dt case spells them out as 0.001 and 1, so
// a change here needs one there too.
constexpr double kMinFrameTime = 0.001, kMaxFrameTime = 1.0;  // --dt, seconds

// An enumerator's value is the index of its row in kOptions: Headless is 0, Dt is 1. Swapping two
// rows without swapping the enumerators still compiles, but each flag then runs the other's case.
// Count must stay last, since it gives the table its size.
enum class Opt {
    Headless,
    Dt,
    Seed,
    DataDir,
    Scene,
    Frames,
    Seconds,
    Script,
    Autoplay,
    Levels,
    Trace,
    DumpState,
    Record,
    Replay,
    Watch,
    Window,
    Screenshot,
    NoVsync,
    Epoch,
    Services,
    Ads,
    Verbose,
    Help,
    Version,
    Count
};

// The one list of options, in the order of Opt: parsing and the usage block
// both read it, so the two cannot drift apart. Order and wording are those
// shown to users.
constexpr std::array<cli::Option, static_cast<std::size_t>(Opt::Count)> kOptions{{
    {"--headless", 0, "",
     "no window and no sound device; frames advance by --dt of game time as fast as the processor allows"},
    {"--dt", 0, "SECONDS", "frame duration in headless runs (default 1/60)"},
    {"--seed", 0, "N", "seed of the shared random generator (default: from the clock)"},
    {"--data-dir", 0, "DIR", "folder of the stored settings (default: the user's data folder)"},
    {"--scene", 0, "FILE", "scene file to load (default: the game's own scene)"},
    {"--frames", 0, "N", "end after N frames"},
    {"--seconds", 0, "S", "end once game time reaches S seconds"},
    {"--script", 0, "FILE", "timed input and calls (below)"},
    {"--autoplay", 0, "",
     "a built-in player plays the game: it starts each run with the play button on the level the menu "
     "offers, taps at the branches, and wins level after level; when the run ends it prints a short "
     "summary (levels won, runs lost, frames, game time, wall-clock time, frames per second)"},
    {"--levels", 0, "N", "with --autoplay: end after N levels won"},
    {"--trace", 0, "", "write the engine trace (below) to standard output"},
    {"--dump-state", 0, "FILE", "write a JSON snapshot of the game state when the run ends"},
    {"--record", 0, "FILE", "write the replay of the last run played (a documented, versioned format)"},
    {"--replay", 0, "FILE",
     "play a replay back; headless it exits 0 when the run ends as recorded, 1 when it does not, 2 for a file "
     "it refuses"},
    {"--watch", 0, "ID",
     "fetch the replay ID (32 hex digits, from the service's leaderboards) and play it, as the leaderboard's "
     "\"Watch\" does"},
    {"--window", 0, "WxH", "size of the window, or of the offscreen picture, in pixels (default 360x640)"},
    {"--screenshot", 0, "FILE",
     "when the run ends, write the last drawn frame as a PNG of the window's size (headless runs then "
     "draw offscreen, with no display)"},
    {"--no-vsync", 0, "", "draw as fast as possible instead of once per display refresh (for measurements)"},
    {"--epoch", 0, "SECONDS",
     "the real-time clock (heart refills) starts at this Unix time and then follows game time; the daily run's "
     "day follows it too"},
    {"--services", 0, "URL", "talk to the game's online service at URL instead of the in-process one"},
    {"--ads", 0, "FILE",
     "a test configuration of the ad layer (failing loads, not-ready shows, failed opens, paid values)"},
    {"--verbose", 'v', "", "ordinary log lines on the console too (below)"},
    {"--help", 'h', "", "print this usage and exit 0"},
    {"--version", 0, "", "print the version and exit 0"},
}};

// One titled block of the usage. The text is a single unbroken paragraph, because usageText leaves
// the line breaks and the indent to cli::wrap. Both views point at string literals, so nothing
// needs to own them.
struct Section {
    std::string_view title;
    std::string_view text;
};

// What the options above refer to, after them in the usage.
constexpr Section kSections[] = {
    {"Console",
     "Without --trace the console stays quiet: error lines go to standard error as \"error: TEXT\"; "
     "warnings (no display, no sound device) and the summaries (the built-in player's, for one) go to standard "
     "output; ordinary log lines (ads, online services, the game's own notes) appear only with -v or --verbose, "
     "as bare text on standard output."},
    {"Script",
     "One action a line, \"SECONDS ACTION [ARGS]\"; blank lines and lines starting with # are skipped. "
     "An action is applied at the start of the first frame whose game time is at least SECONDS, in file order. "
     "Actions: \"tap\" (a press on no widget), \"key NAME\" (escape, space, a ...), \"click NAME\" (the button "
     "on the object NAME), \"call CLASS OPERATION [ARG]\" (a public operation of the first component of CLASS), "
     "\"set CLASS FIELD VALUE\" (a scene-editor field), \"quit\" (the run ends after this frame)."},
    {"Trace",
     "With --trace every line on standard output is \"FRAME TIME KIND DETAILS\": the frame counted from "
     "0, the game time at the frame's start, and one of the kinds log, error, scene, spawn, remove, message, "
     "anim, event, contact, sound, music, setting, reload, link, quit and state; log and error lines become "
     "trace lines whatever the verbosity."},
    {"Files",
     "The stored settings are DATA_DIR/settings.json, with DATA_DIR from --data-dir, else "
     "$XDG_DATA_HOME/zigzag, else ~/.local/share/zigzag. The game's assets are in share/zigzag beside the "
     "bin/ folder of the installed program."},
    {"Environment", "ZIGZAG_ASSET_DIR, when set, is the folder of the game's assets instead."},
    {"Exit status",
     "0 when the run ended normally (frames or seconds reached, quit, the game quit itself, levels "
     "won); 2 for bad arguments or a bad scene, template, script or data file, with one line on standard error; "
     "1 for any other failure."},
};

// Builds the one form that errors about a value take: the flag, a colon, the quoted token, then
// what is wrong with it. The last part must therefore read on from the token, as "is out of range"
// does.
std::string valueError(std::string_view flag, std::string_view token, std::string_view what) {
    std::string out(flag);
    out += ": ";
    out += cli::quoted(token);
    out += ' ';
    out += what;
    return out;
}

// Whole token or nothing: "12x", " 12" and "+12" are not numbers.
template <class Int>
std::optional<std::string> readInteger(std::string_view flag, std::string_view token, Int minimum,
                                       std::string_view notNumber, Int& out) {
    // Parsed into a local first, so that the caller's variable keeps its old value on every error
    // path.
    Int value{};
    const char* const end = token.data() + token.size();
    // from_chars skips no leading blanks and takes no plus sign, which is what refuses " 12" and
    // "+12". For an unsigned Int a minus sign is refused as well.
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    // Tested before the check for leftover characters, so a token of too many digits followed by a
    // letter is reported as out of range, not as no number.
    if (ec == std::errc::result_out_of_range) return valueError(flag, token, "is out of range");
    // Both halves are needed. An empty token sets ec, while "12x" parses as 12 without an error
    // and shows only in ptr stopping at the 'x'.
    if (ec != std::errc{} || ptr != end) return valueError(flag, token, notNumber);
    if (value < minimum) {
        return valueError(flag, token, "must be >= " + std::to_string(minimum));
    }
    out = value;
    return std::nullopt;
}

// Decimal only, finite only: "nan", "inf" and hex floats are refused.
std::optional<std::string> readNumber(std::string_view flag, std::string_view token, double& out) {
    double value = 0;
    const char* const end = token.data() + token.size();
    const auto [ptr, ec] = engine::fromChars(token.data(), end, value);
    if (ec == std::errc::result_out_of_range) return valueError(flag, token, "is out of range");
    // The finite test matters to the callers' range checks: a NaN would get past the "seconds <
    // 0.0" test, since every ordering comparison with NaN is false.
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return valueError(flag, token, "is not a number");
    }
    out = value;
    return std::nullopt;
}

// The whole-number options: the field each one fills, its least value and
// what a token that is no number is called.
using IntegerField = std::variant<std::optional<std::uint64_t> RunOptions::*, std::optional<std::int64_t> RunOptions::*,
                                  std::optional<std::int32_t> RunOptions::*>;

// Ties an option to the RunOptions member it fills through a pointer to member. The minimum is a
// plain int that readIntegerOption casts to the member's own type, so it must fit that type, and
// must not be negative for an unsigned one.
struct IntegerOption {
    Opt id;
    IntegerField field;
    int minimum;
    std::string_view notNumber;
};

// Looked up by id, so the order of the rows is free. A new whole-number option needs a row here
// and its case label beside Seed's in parseRunOptions. --frames 0 is accepted, while --levels 0 is
// refused with "must be >= 1".
constexpr std::array<IntegerOption, 4> kIntegerOptions{{
    {Opt::Seed, &RunOptions::seed, 0, "is not an unsigned whole number"},
    {Opt::Frames, &RunOptions::frames, 0, "is not a whole number"},
    {Opt::Epoch, &RunOptions::epoch, 0, "is not a whole number"},
    {Opt::Levels, &RunOptions::levels, 1, "is not a whole number"},
}};

// The caller must pass an id that has a row in kIntegerOptions. The assert marks a case label
// without a row; the return after it gives the function a value where asserts are compiled out.
const IntegerOption& integerOption(Opt id) {
    for (const IntegerOption& option : kIntegerOptions) {
        if (option.id == id) return option;
    }
    assert(false && "the option is no whole-number option");
    return kIntegerOptions.front();
}

// Reads the token in the type of the field itself. std::visit picks the pointer type held by the
// variant, and Int is the value type of the optional it points to, so the range limit follows the
// field's declaration: an int32 field refuses 3000000000, an int64 field takes it.
std::optional<std::string> readIntegerOption(const IntegerOption& option, std::string_view flag, std::string_view token,
                                             RunOptions& options) {
    return std::visit(
        [&](auto field) -> std::optional<std::string> {
            using Int = typename std::remove_reference_t<decltype(options.*field)>::value_type;
            Int value{};
            if (auto error = readInteger<Int>(flag, token, static_cast<Int>(option.minimum), option.notNumber, value))
                return error;
            // Set only after a successful read, so an optional that is still empty means the
            // option was not given.
            options.*field = value;
            return std::nullopt;
        },
        option.field);
}

}  // namespace

// Expects the arguments without the program name. Gives the filled options, or an Error with the
// text of the problem; no half-filled RunOptions reaches the caller.
engine::Result<RunOptions> parseRunOptions(std::span<const char* const> args) {
    RunOptions options;
    // Runs once for an option that cli::parse hands over. An empty result means the value was
    // taken. It holds a reference to the local options, so it must not be kept beyond this call.
    const auto take = [&options](std::size_t index, std::string_view value) -> std::optional<std::string> {
        const auto id = static_cast<Opt>(index);
        const std::string_view flag = kOptions[index].name;
        std::optional<std::string> error;
        switch (id) {
            case Opt::Headless:
                options.headless = true;
                break;
            case Opt::Autoplay:
                options.autoplay = true;
                break;
            case Opt::Trace:
                options.trace = true;
                break;
            case Opt::Help:
                options.help = true;
                break;
            case Opt::Verbose:
                options.verbose = true;
                break;
            case Opt::Version:
                options.version = true;
                break;
            case Opt::NoVsync:
                // The one flag here that clears its field instead of setting it.
                options.vsync = false;
                break;
            case Opt::DataDir:
                options.dataDir = std::filesystem::path(value);
                break;
            case Opt::Scene:
                options.scene = std::filesystem::path(value);
                break;
            case Opt::Script:
                options.script = std::filesystem::path(value);
                break;
            case Opt::DumpState:
                options.dumpState = std::filesystem::path(value);
                break;
            case Opt::Screenshot:
                options.screenshot = std::filesystem::path(value);
                break;
            case Opt::Record:
                options.record = std::filesystem::path(value);
                break;
            case Opt::Replay:
                options.replay = std::filesystem::path(value);
                break;
            case Opt::Watch:
                // The length and the alphabet are both tested, and upper-case digits are refused,
                // so an id with 'A' in it has to be retyped with 'a'.
                if (value.size() != 32 || value.find_first_not_of("0123456789abcdef") != std::string_view::npos)
                    return valueError(flag, value, "is not a replay id (32 of 0-9 a-f)");
                options.watch = std::string(value);
                break;
            case Opt::Window: {
                // "WxH": two whole numbers from 1 to 8192 joined by an 'x'.
                const std::size_t x = value.find('x');
                int w = 0, h = 0;
                // Tested before the split, because x + 1 would wrap round to 0 when there is no
                // 'x' and the second half would then be the whole value.
                if (x == std::string_view::npos) {
                    error = valueError(flag, value, "is not WIDTHxHEIGHT");
                } else {
                    // The split is at the first 'x': "360x640" gives 360 and 640. In "10x20x30"
                    // the second part is "20x30", which readInteger refuses because it stops at
                    // the 'x'.
                    error = readInteger<int>(flag, value.substr(0, x), 1, "is not WIDTHxHEIGHT", w);
                    if (!error) error = readInteger<int>(flag, value.substr(x + 1), 1, "is not WIDTHxHEIGHT", h);
                    // Replaces an error about one half with one that quotes the whole value. For
                    // "0x640" the user reads that 0x640 is not WIDTHxHEIGHT, not that 0 must be >=
                    // 1.
                    if (error) error = valueError(flag, value, "is not WIDTHxHEIGHT");
                }
                // Each side is limited by itself: 8192x8192 passes and 8193x1 does not.
                if (!error && (w > 8192 || h > 8192)) error = valueError(flag, value, "is larger than 8192x8192");
                if (!error) options.window = {w, h};
                break;
            }
            case Opt::Ads:
                options.ads = std::filesystem::path(value);
                break;
            case Opt::Services:
                if (!value.starts_with("http://") && !value.starts_with("https://"))
                    error = valueError(flag, value, "is not an http or https address");
                else
                    options.services = std::string(value);
                break;
            case Opt::Dt: {
                double dt = 0;
                error = readNumber(flag, value, dt);
                // Below a millisecond a run's game time would barely advance, so
                // that --seconds, timed script lines and the game's own waits
                // would never come.
                if (!error && !(dt >= kMinFrameTime && dt <= kMaxFrameTime)) {
                    error = valueError(flag, value, "must be >= 0.001 and <= 1");
                }
                if (!error) options.dt = dt;
                break;
            }
            case Opt::Seconds: {
                double seconds = 0;
                error = readNumber(flag, value, seconds);
                // "-0" passes this test, since -0.0 < 0.0 is false; the comparison with 0.0 below
                // then stores it as a plain zero.
                if (!error && seconds < 0.0) error = valueError(flag, value, "must be >= 0");
                if (!error) options.seconds = seconds == 0.0 ? 0.0 : seconds;  // no "-0"
                break;
            }
            case Opt::Seed:
            case Opt::Frames:
            case Opt::Epoch:
            case Opt::Levels:
                error = readIntegerOption(integerOption(id), flag, value, options);
                break;
            // Count is named, and there is no default label, so that a compiler which warns about
            // unhandled enumerators points at a new Opt that has no case.
            case Opt::Count:
                assert(false && "Opt::Count is not an option");
                break;
        }
        return error;
    };
    if (auto problem = cli::parse(kOptions, args, take)) return engine::Error{*std::move(problem)};
    // Checked after the parse, so "--levels 3 --autoplay" and "--autoplay --levels 3" both pass.
    if (options.levels && !options.autoplay) return engine::Error{"--levels needs --autoplay"};
    // The built-in player plays its own runs; a replay brings its run.
    if (options.replay && options.autoplay) return engine::Error{"--replay cannot go with --autoplay"};
    // Together with the test above, this lets at most one of --replay, --watch and --autoplay
    // through.
    if (options.watch && (options.replay || options.autoplay))
        return engine::Error{"--watch cannot go with --replay or --autoplay"};
    return options;
}

// Lists the options from the table that the parser uses, then adds each section as an empty line,
// its title and its text indented by two columns.
std::string usageText() {
    std::string text = "zigzag [options]\n";
    text += cli::optionList(kOptions);
    for (const Section& section : kSections) {
        text += '\n';
        text += section.title;
        text += '\n';
        text += cli::wrap(section.text, 2);
    }
    return text;
}

// ZIGZAG_VERSION must be something that can be appended to a std::string, such as a string
// literal. The text ends its own line, as the usage's first line does.
std::string versionText() { return std::string("zigzag ") + ZIGZAG_VERSION + "\n"; }
