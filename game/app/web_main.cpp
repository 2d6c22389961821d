// The browser build's entry point. The page turns its URL parameters into
// command-line arguments (?seed=7 -> --seed 7, ?autoplay=1 -> --autoplay,
// ?levels=2 -> --levels 2); the game then runs one frame per displayed frame
// of the browser. After every frame the page's `window.zigzag` object holds
// what a test or the page itself reads: frame, time, state, levelHighest,
// levelPlaying, levelsWon, runsLost, figure (its world position), ended and
// exitStatus. window.zigzag.widgetRect(NAME) gives the rectangle of the
// widget on the object NAME in CSS pixels of the canvas, or null.
#include <emscripten.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/engine.h"
#include "engine/layout.h"
#include "engine/platform_web.h"
#include "run/Autoplay.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"

namespace {

std::unique_ptr<GameSession> g_session;
engine::WebPlatform* g_platform = nullptr;  // owned by the session's engine

int stateIndex(GameState state) {
    switch (state) {
        case GameState::Menu: return 0;
        case GameState::Playing: return 1;
        case GameState::Pause: return 2;
        case GameState::Dead: return 3;
    }
    return 0;
}

EM_JS(void, zigzag_publish_state,
      (double frame, double time, int state, int levelHighest, int levelPlaying, int levelsWon, int runsLost,
       double x, double y, double z, double workMs),
      {
          var g = window.zigzag;
          g.frame = frame;
          g.time = time;
          g.state = [ "Menu", "Playing", "Pause", "Dead" ][state];
          g.levelHighest = levelHighest;
          g.levelPlaying = levelPlaying;
          g.levelsWon = levelsWon;
          g.runsLost = runsLost;
          g.figure = [ x, y, z ];
          g.workMs = workMs;
          if (!g.firstFrameAt) {
              g.firstFrameAt = performance.now();
              window.dispatchEvent(new Event('zigzag-first-frame'));
          }
      });

EM_JS(void, zigzag_announce_end, (int status), {
    window.zigzag.ended = true;
    window.zigzag.exitStatus = status;
    window.dispatchEvent(new Event('zigzag-ended'));
});

// Canvas pixels to CSS pixels: the page sizes the canvas at the device pixel ratio.
EM_JS(void, zigzag_publish_rect, (float x, float y, float width, float height), {
    var canvas = Module['canvas'];
    var k = canvas.clientWidth / canvas.width;
    window.zigzag.rect = {x : x * k, y : y * k, width : width * k, height : height * k};
});

void publish(engine::Engine& e, double workMs) {
    engine::Vec3 figure{};
    if (engine::Component* c = e.scene().findFirstOfClass("PlayerController")) figure = c->gameObject().position();
    zigzag_publish_state(static_cast<double>(e.frame()), e.time(), stateIndex(GameManager::CurrentState()),
                         e.settings().getInt(GlobalValue::levelHighest, 1), GlobalValue::levelPlaying,
                         Autoplay::LevelsWon(), Autoplay::RunsLost(), figure.x, figure.y, figure.z, workMs);
}

}  // namespace

// For window.zigzag.widgetRect: 1 and the rectangle in window.zigzag.rect, or 0.
extern "C" EMSCRIPTEN_KEEPALIVE int zigzag_widget_rect(const char* name) {
    if (!g_session || !g_platform) return 0;
    engine::Engine& e = g_session->engine();
    const engine::GameObject* found = nullptr;
    e.scene().forEachObject([&](engine::GameObject& o) {
        if (!found && o.name() == name && o.activeInHierarchy()) found = &o;
    });
    if (!found) return 0;
    const auto w = static_cast<float>(g_platform->width()), h = static_cast<float>(g_platform->height());
    const auto rect = engine::screenRect(*found, w, h);
    if (!rect) return 0;
    zigzag_publish_rect(rect->x, rect->y, rect->width, rect->height);
    return 1;
}

int main(int argc, char** argv) {
    // The game's files are preloaded into the page's memory file system here.
    setenv("ZIGZAG_ASSET_DIR", "/assets", 1);
    std::vector<const char*> args(argv + 1, argv + argc);
    bool hasDataDir = false;
    for (const char* a : args) hasDataDir |= std::string(a) == "--data-dir";
    if (!hasDataDir) {
        args.push_back("--data-dir");
        args.push_back(engine::kWebDataDir);
    }
    auto parsed = engine::parseRunOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "zigzag: " << *error << '\n';
        zigzag_announce_end(2);
        return 0;
    }
    auto platform = std::make_unique<engine::WebPlatform>();
    g_platform = platform.get();
    auto opened = GameSession::open(std::get<engine::RunOptions>(parsed), std::cout, std::cerr, std::move(platform));
    if (auto* status = std::get_if<int>(&opened)) {
        g_platform = nullptr;
        zigzag_announce_end(*status);
        return 0;
    }
    g_session = std::move(std::get<std::unique_ptr<GameSession>>(opened));
    g_platform->runLoop(
        [] {
            const double start = emscripten_get_now();
            const bool more = g_session->frame();
            publish(g_session->engine(), emscripten_get_now() - start);
            return more;
        },
        [] { zigzag_announce_end(g_session->close(std::cerr)); });
    return 0;
}
