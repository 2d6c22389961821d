#include "app/runner.h"

#include <iostream>
#include <string>

#include "app/game_app.h"
#include "app/run_options.h"
#include "engine/platform/offscreen_backend.h"

int runGame(std::span<const char* const> args, std::ostream& out, std::ostream& err) {
    const auto parsed = parseRunOptions(args);
    if (!parsed) {
        err << "zigzag: " << parsed.error() << " (see --help)\n";
        return 2;
    }
    const RunOptions& opts = *parsed;
    if (opts.help) {
        out << usageText();
        return 0;
    }
    try {
        // A screenshot needs drawing: headless runs then draw offscreen;
        // otherwise they draw nothing and open no graphics at all.
        if (opts.screenshot) {
            std::string error;
            auto platform = engine::OffscreenBackend::create(opts.window.width, opts.window.height, gameAssetDir(), error);
            if (!platform) {
                err << "zigzag: --screenshot: cannot draw offscreen: " << error << '\n';
                return 1;
            }
            auto app = makeGameApplication(opts, out, err,
                                           [o = platform.get()](const std::filesystem::path& file, std::string& why) {
                                               return o->writeScreenshot(file, why);
                                           });
            platform->run(*app);
            return app->exitCode();
        }
        engine::HeadlessBackend platform;
        auto app = makeGameApplication(opts, out, err);
        platform.run(*app);
        return app->exitCode();
    } catch (const std::exception& ex) {
        err << "zigzag: " << ex.what() << '\n';
        return 1;
    }
}
