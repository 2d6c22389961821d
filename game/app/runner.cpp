#include "app/runner.h"

#include <iostream>
#include <memory>
#include <string>

#include "app/game_app.h"
#include "app/run_options.h"
#include "engine/core/trace.h"
#include "engine/platform/desktop_backend.h"
#include "engine/platform/offscreen_backend.h"

int runGame(std::span<const char* const> args, std::ostream& out, std::ostream& err) {
    const auto parsed = parseRunOptions(args);
    if (!parsed) {
        err << "zigzag: " << engine::Trace::escaped(parsed.error()) << " (see --help)\n";
        return 2;
    }
    const RunOptions& opts = *parsed;
    if (opts.help) {
        out << usageText();
        return 0;
    }
    if (opts.version) {
        out << versionText();
        return 0;
    }
    try {
        // A window when there is a display. Without one the built-in player
        // plays headless, and a run with no end of its own stops after five levels.
        RunOptions runOpts = opts;
        std::string noWindow;
        std::unique_ptr<engine::PlatformBackend> platform;
        if (!opts.headless) {
            auto desktop = engine::DesktopBackend::create(
                {.width = opts.window.width, .height = opts.window.height, .vsync = opts.vsync, .title = kGameName});
            if (desktop) {
                platform = std::move(*desktop);
            } else {
                noWindow = desktop.error();
                runOpts.headless = true;
                if (!runOpts.autoplay && !runOpts.script) {
                    runOpts.autoplay = true;
                    if (!runOpts.frames && !runOpts.seconds) runOpts.levels = 5;
                }
            }
        }
        // A screenshot needs drawing: headless runs then draw offscreen;
        // otherwise they draw nothing and open no graphics at all.
        if (!platform && opts.screenshot) {
            auto offscreen = engine::OffscreenBackend::create(opts.window.width, opts.window.height);
            if (!offscreen) {
                err << "zigzag: --screenshot: cannot draw offscreen: " << engine::Trace::escaped(offscreen.error())
                    << '\n';
                return 1;
            }
            platform = std::move(*offscreen);
        }
        if (!platform) platform = std::make_unique<engine::HeadlessBackend>();
        auto app = makeGameApplication(runOpts, out, err, noWindow);
        platform->run(*app);
        return app->exitCode();
    } catch (const std::exception& ex) {
        err << "zigzag: " << engine::Trace::escaped(ex.what()) << '\n';
        return 1;
    }
}
