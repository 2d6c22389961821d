// The game as an application that a platform backend runs (the command line
// on the headless or offscreen backend, the browser on the web backend).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/run_options.h"
#include "engine/platform/platform.h"

namespace engine {
class Engine;
}  // namespace engine

// init loads and checks everything, each frame applies the stop rules of the
// options, suspend and resume hold the sound and note it in the log, shutdown
// writes what the run leaves behind. `opts`, `out` and
// `err` must outlive it.
class GameApplication : public engine::Application {
public:
    // After shutdown (or a refused init): 0 normal end, 2 bad files, 1 the
    // state dump or screenshot could not be written.
    virtual int exitCode() const = 0;
    // The engine between init and shutdown, else null.
    virtual engine::Engine* runningEngine() = 0;
};

// The game's name: its data folder, its window's title, its own log lines
// ("zigzag: paused").
inline constexpr const char* kGameName = "zigzag";

// `noWindow`: why a window was asked for and none opened ("" otherwise).
// --screenshot is written when the platform draws (a window or offscreen).
std::unique_ptr<GameApplication> makeGameApplication(const RunOptions& opts, std::ostream& out, std::ostream& err,
                                                     std::string noWindow = {});

// The game's asset folder: $ZIGZAG_ASSET_DIR, else share/zigzag beside the
// installed binary, else the source tree's for a run from the build tree.
std::filesystem::path gameAssetDir();
