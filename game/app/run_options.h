#pragma once

// The game's command line: what a run is asked to do, read from argv.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "engine/core/result.h"

struct RunOptions {
    bool headless = false;
    double dt = 1.0 / 60.0;               // --dt: seconds of game time per headless frame, 0.001 to 1
    std::optional<std::uint64_t> seed{};  // --seed: unset means seed from the clock
    std::optional<std::filesystem::path> dataDir{}, scene{}, script{}, dumpState{};
    std::optional<std::int64_t> frames{};  // --frames: end after this many frames, >= 0
    std::optional<double> seconds{};       // --seconds: end once game time reaches this, >= 0
    bool autoplay = false;
    std::optional<std::int32_t> levels{};  // --levels: autoplay ends after this many levels won, >= 1
    bool trace = false;
    struct Size {
        int width = 360, height = 640;
        friend bool operator==(const Size&, const Size&) = default;
    };
    Size window{};                                      // --window WxH: pixels, each 1..8192
    std::optional<std::filesystem::path> screenshot{};  // --screenshot: PNG of the last drawn frame
    bool vsync = true;                                  // --no-vsync turns it off
    std::optional<std::int64_t> epoch{};  // --epoch: Unix seconds the real-time clock starts at, >= 0
    std::optional<std::string> services{};       // --services URL: the online service to talk to
    std::optional<std::filesystem::path> ads{};  // --ads FILE: test configuration of the ad layer
    std::optional<std::filesystem::path> record{};  // --record FILE: the replay of the last run played
    std::optional<std::filesystem::path> replay{};  // --replay FILE: a replay to play back
    std::optional<std::string> watch{};             // --watch ID: a service replay to fetch and play
    bool verbose = false;  // -v, --verbose: ordinary log lines on the console too
    bool help = false;     // -h, --help: print usageText() and exit 0
    bool version = false;  // --version: print versionText() and exit 0
};

// Reads the arguments after the program name, left to right: "--dt 0.5" or
// "--dt=0.5", "-h" and "-v" for --help and --verbose, "--" ends the options
// (the game takes no other arguments). Returns the options, or the first
// problem as one line without a trailing newline, e.g.
// "--dt: 'abc' is not a number", "unknown option '--fast'",
// "--frames: missing value", "--seed given twice", "--levels needs --autoplay".
//
// --help does not hide mistakes: a command line that asks for help and also
// holds an error (before or after --help) is reported as that error, so a
// typo in a script that passes --help never exits 0 by accident.
engine::Result<RunOptions> parseRunOptions(std::span<const char* const> args);

// The text printed by --help: a "zigzag [options]" line, every option with its
// description wrapped in an aligned column, then the sections the options
// refer to (console, script, trace, files, environment, exit status). No line
// is longer than 80 columns; ends with a newline.
std::string usageText();

// The line printed by --version: "zigzag VERSION\n".
std::string versionText();
