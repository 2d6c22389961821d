// Runs the whole game in-process through the command-line runner and reads
// back its trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner_support.h"
#include "player_test_support.h"
#include "run/GlobalValue.h"

namespace player_test {

// Turns one run of the game into data a test can query. runTraced passes the arguments to the
// runner and splits its output into TraceLines, kept in output order in a GameRun for ofKind and
// has to search. A script or settings file must be written before the run that reads it.
// GlobalValue can still be read after a run, until the next runTraced resets it.
struct TraceLine {
    std::int64_t frame = 0;
    double time = 0;
    std::string kind;
    std::string details;
};

struct GameRun {
    int status = -1;
    std::string out, err;
    std::vector<TraceLine> lines;

    std::vector<TraceLine> ofKind(std::string_view kind) const {
        std::vector<TraceLine> found;
        for (const auto& l : lines)
            if (l.kind == kind) found.push_back(l);
        return found;
    }
    // Details must match in full: "levelHighest 2" does not match "levelHighest 20".
    bool has(std::string_view kind, std::string_view details) const {
        for (const auto& l : lines)
            if (l.kind == kind && l.details == details) return true;
        return false;
    }
};

// Every run starts as a fresh process would: the globals at their start values.
inline GameRun runTraced(std::vector<std::string> args) {
    GlobalValue::ResetForTests();
    const test_support::Outcome outcome = test_support::runZigzag(args);
    GameRun run;
    run.status = outcome.status;
    run.out = outcome.out;
    run.err = outcome.err;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        TraceLine t;
        // Output that doesn't open with a frame, a time and a kind is skipped; a line with nothing
        // after the kind is kept with empty details.
        if (!(fields >> t.frame >> t.time >> t.kind)) continue;
        std::getline(fields >> std::ws, t.details);
        run.lines.push_back(std::move(t));
    }
    return run;
}

inline void writeScript(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

inline void writeSettings(const std::filesystem::path& dir, const nlohmann::json& values) {
    std::ofstream(dir / "settings.json") << values.dump();
}

inline nlohmann::json readSettings(const std::filesystem::path& dir) {
    std::ifstream in(dir / "settings.json");
    if (!in) return nlohmann::json::object();
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace player_test
