// The browser build's entry point. The page turns its URL parameters into
// command-line arguments (?seed=7 -> --seed 7, ?autoplay=1 -> --autoplay,
// ?levels=2 -> --levels 2, ?replay=ID -> --watch ID); the web backend then runs the game one frame per
// displayed frame of the browser. After every frame the page's
// `window.zigzag` object holds what a test or the page itself reads: frame,
// time, state, levelHighest, levelPlaying, levelsWon, runsLost, figure (its
// world position, looked up when read), workMs (the frame's own cost), and
// at the end ended and exitStatus. window.zigzag.widgetRect(NAME) gives the
// rectangle of the widget on the object NAME in CSS pixels of the canvas, or
// null.
#include <emscripten.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "engine/audio/clip_assets.h"
#include "engine/runtime/engine.h"
#include "engine/platform/web_backend.h"
#include "engine/ui/layout.h"
#include "run/Autoplay.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "shared/StoredSettings.h"

namespace {

// They live as long as the page: the backend calls frames after main returned.
RunOptions g_options;
std::unique_ptr<GameApplication> g_game;
std::unique_ptr<engine::WebBackend> g_backend;

// The state's name is read anew only when it changes (the names are the
// program's own constant strings); the figure's position is found in the
// scene only when the page or a test reads it.
// clang-format off
EM_JS(void, zigzag_publish_state,
      (double frame, double time, const char* state, int levelHighest, int levelPlaying, int levelsWon, int runsLost,
       double workMs),
      {
          var g = window.zigzag;
          g.frame = frame;
          g.time = time;
          if (g.statePointer != state) {
              g.statePointer = state;
              g.state = UTF8ToString(state);
          }
          g.levelHighest = levelHighest;
          g.levelPlaying = levelPlaying;
          g.levelsWon = levelsWon;
          g.runsLost = runsLost;
          g.workMs = workMs;
          if (!g.firstFrameAt) {
              Object.defineProperty(g, 'statePointer', {enumerable : false, writable : true});
              Object.defineProperty(g, 'figure', {enumerable : true, configurable : true, get : function() {
                  var at = Module['_zigzag_figure']() >> 3;
                  return [ HEAPF64[at], HEAPF64[at + 1], HEAPF64[at + 2] ];
              }});
              g.firstFrameAt = performance.now();
              window.dispatchEvent(new Event('zigzag-first-frame'));
          }
      });
// clang-format on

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
    zigzag_publish_state(static_cast<double>(e.frame()), e.time(), gameStateName(GameManager::CurrentState()),
                         StoredSettings::GetInt(GlobalValue::levelHighest, 1), GlobalValue::levelPlaying,
                         Autoplay::LevelsWon(), Autoplay::RunsLost(), workMs);
}

// The game, with the page's view of it updated after every frame.
class PageApplication final : public engine::Application {
public:
    bool init(engine::PlatformBackend& platform) override {
        if (g_game->init(platform)) return true;
        zigzag_announce_end(g_game->exitCode());
        return false;
    }
    bool frame() override {
        const double start = emscripten_get_now();
        const bool more = g_game->frame();
        if (engine::Engine* e = g_game->runningEngine()) publish(*e, emscripten_get_now() - start);
        return more;
    }
    void suspend() override { g_game->suspend(); }
    void resume() override { g_game->resume(); }
    void shutdown() override {
        g_game->shutdown();
        zigzag_announce_end(g_game->exitCode());
    }
};

PageApplication g_page;

}  // namespace

// For window.zigzag.widgetRect: 1 and the rectangle in window.zigzag.rect, or 0.
extern "C" EMSCRIPTEN_KEEPALIVE int zigzag_widget_rect(const char* name) {
    engine::Engine* engine = g_game ? g_game->runningEngine() : nullptr;
    if (engine == nullptr || !g_backend) return 0;
    engine::Engine& e = *engine;
    const engine::GameObject* found = nullptr;
    e.scene().forEachObject([&](engine::GameObject& o) {
        if (!found && o.name() == name && o.activeInHierarchy()) found = &o;
    });
    if (!found) return 0;
    const engine::SurfaceSize size = g_backend->surfaceSize();
    const auto w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const auto rect = engine::screenRect(*found, w, h);
    if (!rect) return 0;
    zigzag_publish_rect(rect->x, rect->y, rect->width, rect->height);
    return 1;
}

// The page wrote files that the game did not wait for (the sounds, fetched
// after the first frame) into /assets: the clips asked for before their files
// came are filled in now. A file that came broken is an error line; its clip
// stays silent.
extern "C" EMSCRIPTEN_KEEPALIVE void zigzag_files_came() {
    engine::Engine* e = g_game ? g_game->runningEngine() : nullptr;
    if (e == nullptr) return;
    for (const std::string& error : engine::ClipAssets::of(e->assets()).filesCame()) e->trace().error(error);
}

// For window.zigzag.figure: the figure's world position (zero without one).
extern "C" EMSCRIPTEN_KEEPALIVE const double* zigzag_figure() {
    static double at[3];
    engine::Vec3 figure{};
    if (engine::Engine* e = g_game ? g_game->runningEngine() : nullptr)
        if (engine::Component* c = e->scene().findFirstOfClass("PlayerController")) figure = c->gameObject().position();
    at[0] = figure.x, at[1] = figure.y, at[2] = figure.z;
    return at;
}

int main(int argc, char** argv) {
    // The game's files are preloaded into the page's memory file system here.
    setenv("ZIGZAG_ASSET_DIR", "/assets", 1);
    const std::vector<const char*> args(argv + 1, argv + argc);
    const auto parsed = parseRunOptions(args);
    if (!parsed) {
        std::cerr << "zigzag: " << parsed.error() << '\n';
        zigzag_announce_end(2);
        return 0;
    }
    g_options = *parsed;
    g_game = makeGameApplication(g_options, std::cout, std::cerr);
    g_backend = std::make_unique<engine::WebBackend>();
    g_backend->run(g_page);
    return 0;
}
