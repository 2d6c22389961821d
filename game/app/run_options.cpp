#include "app/run_options.h"
#include "engine/core/number_text.h"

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

#include "engine/core/text.h"

namespace {

constexpr double kMinFrameTime = 0.001, kMaxFrameTime = 1.0;  // --dt, seconds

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
    Window,
    Screenshot,
    NoVsync,
    Epoch,
    Services,
    Ads,
    Help,
    Count
};

struct OptionInfo {
    std::string_view flag;
    std::string_view valueName;    // empty for switches
    std::string_view description;  // one line of the usage block
    Opt id;
};

// The one list of options: parsing and the usage block both read it, so the
// two cannot drift apart. Order and wording are those shown to users.
constexpr std::array<OptionInfo, static_cast<std::size_t>(Opt::Count)> kOptions{{
    {"--headless", "",
     "no window and no sound device; frames advance by --dt of game time as fast as the processor allows",
     Opt::Headless},
    {"--dt", "SECONDS", "frame duration in headless runs (default 1/60)", Opt::Dt},
    {"--seed", "N", "seed of the shared random generator (default: from the clock)", Opt::Seed},
    {"--data-dir", "DIR", "folder of the stored settings (default: the user's data folder)", Opt::DataDir},
    {"--scene", "FILE", "scene file to load (default: the game's own scene)", Opt::Scene},
    {"--frames", "N", "end after N frames", Opt::Frames},
    {"--seconds", "S", "end once game time reaches S seconds", Opt::Seconds},
    {"--script", "FILE", "timed input and calls (below)", Opt::Script},
    {"--autoplay", "",
     "a built-in player plays the game: it starts each run with the play button on the level the menu "
     "offers, taps at the branches, and wins level after level; when the run ends it prints a short "
     "summary (levels won, runs lost, frames, game time, wall-clock time, frames per second)",
     Opt::Autoplay},
    {"--levels", "N", "with --autoplay: end after N levels won", Opt::Levels},
    {"--trace", "", "write the engine trace (below) to standard output", Opt::Trace},
    {"--dump-state", "FILE", "write a JSON snapshot of the game state when the run ends", Opt::DumpState},
    {"--record", "FILE", "write the replay of the last run played (a documented, versioned format)", Opt::Record},
    {"--replay", "FILE",
     "play a replay back; headless it exits 0 when the run ends as recorded, 1 when it does not, 2 for a file "
     "it refuses",
     Opt::Replay},
    {"--window", "WxH", "size of the window, or of the offscreen picture, in pixels (default 360x640)", Opt::Window},
    {"--screenshot", "FILE",
     "when the run ends, write the last drawn frame as a PNG of the window's size (headless runs then "
     "draw offscreen, with no display)",
     Opt::Screenshot},
    {"--no-vsync", "", "draw as fast as possible instead of once per display refresh (for measurements)",
     Opt::NoVsync},
    {"--epoch", "SECONDS", "the real-time clock (heart refills) starts at this Unix time and then follows game time",
     Opt::Epoch},
    {"--services", "URL", "talk to the game's online service at URL instead of the in-process one", Opt::Services},
    {"--ads", "FILE", "a test configuration of the ad layer (failing loads, not-ready shows, failed opens, paid values)",
     Opt::Ads},
    {"--help", "", "print this usage and exit 0", Opt::Help},
}};

const OptionInfo* findOption(std::string_view flag) {
    for (const OptionInfo& option : kOptions) {
        if (option.flag == flag) return &option;
    }
    return nullptr;
}

std::string valueError(std::string_view flag, std::string_view token, std::string_view what) {
    std::string out(flag);
    out += ": ";
    out += engine::quoted(token);
    out += ' ';
    out += what;
    return out;
}

// Whole token or nothing: "12x", " 12" and "+12" are not numbers.
template <class Int>
std::optional<std::string> readInteger(std::string_view flag, std::string_view token, Int minimum,
                                       std::string_view notNumber, Int& out) {
    Int value{};
    const char* const end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (ec == std::errc::result_out_of_range) return valueError(flag, token, "is out of range");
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

struct IntegerOption {
    Opt id;
    IntegerField field;
    int minimum;
    std::string_view notNumber;
};

constexpr std::array<IntegerOption, 4> kIntegerOptions{{
    {Opt::Seed, &RunOptions::seed, 0, "is not an unsigned whole number"},
    {Opt::Frames, &RunOptions::frames, 0, "is not a whole number"},
    {Opt::Epoch, &RunOptions::epoch, 0, "is not a whole number"},
    {Opt::Levels, &RunOptions::levels, 1, "is not a whole number"},
}};

const IntegerOption& integerOption(Opt id) {
    for (const IntegerOption& option : kIntegerOptions) {
        if (option.id == id) return option;
    }
    assert(false && "the option is no whole-number option");
    return kIntegerOptions.front();
}

std::optional<std::string> readIntegerOption(const IntegerOption& option, std::string_view flag, std::string_view token,
                                             RunOptions& options) {
    return std::visit(
        [&](auto field) -> std::optional<std::string> {
            using Int = typename std::remove_reference_t<decltype(options.*field)>::value_type;
            Int value{};
            if (auto error = readInteger<Int>(flag, token, static_cast<Int>(option.minimum), option.notNumber, value))
                return error;
            options.*field = value;
            return std::nullopt;
        },
        option.field);
}

}  // namespace

engine::Result<RunOptions> parseRunOptions(std::span<const char* const> args) {
    RunOptions options;
    std::array<bool, kOptions.size()> seen{};

    for (std::size_t i = 0; i < args.size(); ++i) {
        assert(args[i] != nullptr && "argument list holds a null pointer");
        const std::string_view token = args[i];
        const OptionInfo* option = findOption(token);
        if (option == nullptr) {
            if (!token.empty() && token.front() == '-') return engine::Error{"unknown option " + engine::quoted(token)};
            return engine::Error{"unexpected argument " + engine::quoted(token)};
        }
        const auto slot = static_cast<std::size_t>(option->id);
        if (seen[slot]) return engine::Error{std::string(option->flag) + " given twice"};
        seen[slot] = true;

        std::string_view value;
        if (!option->valueName.empty()) {
            // A following option is not taken as the value: "--script --trace"
            // is a forgotten file name far more often than a file named
            // "--trace" (which can still be given as "./--trace").
            const bool missing = i + 1 == args.size() || args[i + 1] == nullptr ||
                                 std::string_view(args[i + 1]).empty() ||
                                 std::string_view(args[i + 1]).starts_with("--");
            if (missing) return engine::Error{std::string(option->flag) + ": missing value"};
            value = args[++i];
        }

        std::optional<std::string> error;
        switch (option->id) {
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
            case Opt::NoVsync:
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
            case Opt::Window: {
                // "WxH": two whole numbers from 1 to 8192 joined by an 'x'.
                const std::size_t x = value.find('x');
                int w = 0, h = 0;
                if (x == std::string_view::npos) {
                    error = valueError(option->flag, value, "is not WIDTHxHEIGHT");
                } else {
                    error = readInteger<int>(option->flag, value.substr(0, x), 1, "is not WIDTHxHEIGHT", w);
                    if (!error)
                        error = readInteger<int>(option->flag, value.substr(x + 1), 1, "is not WIDTHxHEIGHT", h);
                    if (error) error = valueError(option->flag, value, "is not WIDTHxHEIGHT");
                }
                if (!error && (w > 8192 || h > 8192))
                    error = valueError(option->flag, value, "is larger than 8192x8192");
                if (!error) options.window = {w, h};
                break;
            }
            case Opt::Ads:
                options.ads = std::filesystem::path(value);
                break;
            case Opt::Services:
                if (!value.starts_with("http://") && !value.starts_with("https://"))
                    error = valueError(option->flag, value, "is not an http or https address");
                else
                    options.services = std::string(value);
                break;
            case Opt::Dt: {
                double dt = 0;
                error = readNumber(option->flag, value, dt);
                // Below a millisecond a run's game time would barely advance, so
                // that --seconds, timed script lines and the game's own waits
                // would never come.
                if (!error && !(dt >= kMinFrameTime && dt <= kMaxFrameTime)) {
                    error = valueError(option->flag, value, "must be >= 0.001 and <= 1");
                }
                if (!error) options.dt = dt;
                break;
            }
            case Opt::Seconds: {
                double seconds = 0;
                error = readNumber(option->flag, value, seconds);
                if (!error && seconds < 0.0) error = valueError(option->flag, value, "must be >= 0");
                if (!error) options.seconds = seconds == 0.0 ? 0.0 : seconds;  // no "-0"
                break;
            }
            case Opt::Seed:
            case Opt::Frames:
            case Opt::Epoch:
            case Opt::Levels:
                error = readIntegerOption(integerOption(option->id), option->flag, value, options);
                break;
            case Opt::Count:
                assert(false && "Opt::Count is not an option");
                break;
        }
        if (error) return engine::Error{*std::move(error)};
    }

    if (options.levels && !options.autoplay) return engine::Error{"--levels needs --autoplay"};
    // The built-in player plays its own runs; a replay brings its run.
    if (options.replay && options.autoplay) return engine::Error{"--replay cannot go with --autoplay"};
    return options;
}

std::string usageText() {
    std::size_t width = 0;
    for (const OptionInfo& option : kOptions) {
        std::size_t length = option.flag.size();
        if (!option.valueName.empty()) length += 1 + option.valueName.size();
        if (length > width) width = length;
    }
    width += 3;  // gap between the longest option and its description

    std::string text = "zigzag [options]\n";
    for (const OptionInfo& option : kOptions) {
        std::string left(option.flag);
        if (!option.valueName.empty()) {
            left += ' ';
            left += option.valueName;
        }
        text += "  ";
        text += left;
        text.append(width - left.size(), ' ');
        text += option.description;
        text += '\n';
    }
    return text;
}
