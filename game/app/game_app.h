// The game as an application that a platform backend runs (the command line
// on the headless or offscreen backend, the browser on the web backend).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/run_options.h"
#include "engine/platform/platform.h"

// init loads and checks everything, each frame applies the stop rules of the
// options, shutdown writes what the run leaves behind. `opts`, `out` and
// `err` must outlive it.
class GameApplication : public engine::Application {
public:
    // After shutdown (or a refused init): 0 normal end, 2 bad files, 1 the
    // state dump or screenshot could not be written.
    virtual int exitCode() const = 0;
};

// Writes the last drawn frame as a PNG; false with one line in `error`.
using ScreenshotWriter = std::function<bool(const std::filesystem::path& file, std::string& error)>;

// `noWindow`: why a window was asked for and none opened ("" otherwise).
// `screenshot`: how the backend writes --screenshot (empty when it draws nothing).
std::unique_ptr<GameApplication> makeGameApplication(const RunOptions& opts, std::ostream& out, std::ostream& err,
                                                     std::string noWindow = {}, ScreenshotWriter screenshot = {});

// The game's asset folder: $ZIGZAG_ASSET_DIR, else share/zigzag beside the
// installed binary, else the source tree's for a run from the build tree.
std::filesystem::path gameAssetDir();
