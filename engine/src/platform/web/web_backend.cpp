// The browser backend. Supports: the frame loop as the browser's frame
// callback (one frame per displayed frame), a WebGL 2 context on the page's
// canvas (sized by the page in device pixels), taps from touch (each new touch
// is one press; the browser's emulated mouse press after it is suppressed),
// clicks from the mouse, keys from the keyboard (a press on a button widget
// clicks it and is no tap), the browser's clock, sound through emscripten's
// OpenAL (Web Audio; resumed on the first touch, click or key), files in the
// page's persistent store (written through after every change), links in a
// new tab, and pausing while the page is hidden: no frames, so no game time,
// the sound device paused and the store flushed.
// Lacks: gamepads; closing (a page is closed by the browser, not the game).
#include "engine/platform/web_backend.h"

#include <alc.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/core/engine.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "web_file_storage.h"

namespace engine {

struct WebBackend::State {
    std::string canvas;
    struct Press {
        double x = 0, y = 0;  // CSS pixels from the canvas's top-left corner
    };
    std::vector<Press> presses;   // since the last input step
    std::vector<std::string> keys;
    double lastClock = -1;  // seconds; negative: the next frame starts the clock
    bool hidden = false;
    Application* app = nullptr;  // while frames run
    bool finished = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
    WebFileStorage storage;
    WebBackend* owner = nullptr;
};

namespace {

// Key names as the scripts and bindings use them ("escape", "space", "a" ...);
// empty for keys the game does not take.
std::string keyName(const EmscriptenKeyboardEvent& e) {
    const std::string key = e.key;
    if (key == " ") return "space";
    if (key == "Escape") return "escape";
    if (key == "Enter") return "enter";
    if (key == "Backspace") return "backspace";
    if (key.rfind("Arrow", 0) == 0 && key.size() > 5) {
        std::string dir = key.substr(5);
        for (char& c : dir) c = static_cast<char>(c | 0x20);
        return dir;
    }
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c | 0x20));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return key;
    }
    return {};
}

EM_BOOL onTouchStart(int, const EmscriptenTouchEvent* e, void* user) {
    auto& s = *static_cast<WebBackend::State*>(user);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (t.isChanged) s.presses.push_back({static_cast<double>(t.targetX), static_cast<double>(t.targetY)});
    }
    return EM_TRUE;  // no emulated mouse press after it, no scrolling or zooming
}

EM_BOOL onMouseDown(int, const EmscriptenMouseEvent* e, void* user) {
    auto& s = *static_cast<WebBackend::State*>(user);
    if (e->button != 0) return EM_FALSE;
    s.presses.push_back({static_cast<double>(e->targetX), static_cast<double>(e->targetY)});
    return EM_TRUE;
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void* user) {
    auto& s = *static_cast<WebBackend::State*>(user);
    if (e->ctrlKey || e->metaKey || e->altKey) return EM_FALSE;  // the browser's shortcuts
    std::string name = keyName(*e);
    if (name.empty()) return EM_FALSE;
    if (!e->repeat) s.keys.push_back(std::move(name));
    return EM_TRUE;  // space and the arrows would scroll the page
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    static_cast<WebBackend::State*>(user)->owner->setHiddenFromPage(e->hidden != 0);
    return EM_FALSE;
}

// Pauses or resumes the sound device of the current OpenAL context, if any.
void pauseSound(bool paused) {
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    ALCdevice* device = alcGetContextsDevice(context);
    using PauseFn = void (*)(ALCdevice*);
    auto fn = reinterpret_cast<PauseFn>(alcGetProcAddress(device, paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
    if (fn != nullptr) fn(device);
}

void frameCallback(void* user) { static_cast<WebBackend*>(user)->runOneFrame(); }

}  // namespace

WebBackend::WebBackend(const WebBackendDesc& desc) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.canvas = desc.canvas;
    s.owner = this;
    const char* canvas = s.canvas.c_str();
    emscripten_set_touchstart_callback(canvas, &s, EM_FALSE, onTouchStart);
    emscripten_set_mousedown_callback(canvas, &s, EM_FALSE, onMouseDown);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &s, EM_FALSE, onKeyDown);
    emscripten_set_visibilitychange_callback(&s, EM_FALSE, onVisibility);

    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_TRUE;
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_TRUE;
    s.gl = emscripten_webgl_create_context(canvas, &attrs);
    if (s.gl <= 0)
        std::cerr << "web: no WebGL 2 context on " << s.canvas << "; nothing is drawn\n";
    else
        emscripten_webgl_make_context_current(s.gl);
}

WebBackend::~WebBackend() {
    const char* canvas = state_->canvas.c_str();
    emscripten_set_touchstart_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mousedown_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    if (state_->gl > 0) emscripten_webgl_destroy_context(state_->gl);
}

void WebBackend::run(Application& app) {
    if (!app.init(*this)) {
        state_->finished = true;
        return;
    }
    state_->app = &app;
    emscripten_set_main_loop_arg(frameCallback, this, 0, EM_FALSE);
}

bool WebBackend::finished() const { return state_->finished; }

void WebBackend::runOneFrame() {
    State& s = *state_;
    if (s.app == nullptr || s.hidden) return;
    if (s.app->frame()) return;
    emscripten_cancel_main_loop();
    Application* app = s.app;
    s.app = nullptr;
    app->shutdown();
    s.finished = true;
}

void WebBackend::setHiddenFromPage(bool hidden) {
    State& s = *state_;
    if (hidden == s.hidden) return;
    s.hidden = hidden;
    if (hidden) {
        pauseSound(true);
        // Settings reach the store at the end of every frame that wrote
        // them; a last write makes sure nothing is pending when the browser
        // drops a hidden page.
        if (Engine* engine = Engine::currentOrNull()) engine->settings().save();
        WebFileStorage::sync();
        if (s.app != nullptr) emscripten_pause_main_loop();
    } else {
        s.lastClock = -1;  // the hidden time is no game time
        pauseSound(false);
        if (s.app != nullptr) emscripten_resume_main_loop();
    }
}

double WebBackend::elapsedSeconds() {
    State& s = *state_;
    const double now = emscripten_get_now() / 1000.0;
    const double dt = s.lastClock < 0 ? 1.0 / 60.0 : now - s.lastClock;
    s.lastClock = now;
    return dt < 0 ? 0 : dt;
}

SurfaceSize WebBackend::surfaceSize() const {
    SurfaceSize size;
    emscripten_get_canvas_element_size(state_->canvas.c_str(), &size.width, &size.height);
    return size;
}

void WebBackend::pollInput(Engine& engine) {
    State& s = *state_;
    if (!s.presses.empty()) {
        const SurfaceSize size = surfaceSize();
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size(s.canvas.c_str(), &cssW, &cssH);
        const double sx = cssW > 0 ? size.width / cssW : 1.0, sy = cssH > 0 ? size.height / cssH : 1.0;
        for (const State::Press& p : s.presses) {
            const auto x = static_cast<float>(p.x * sx), y = static_cast<float>(p.y * sy);
            if (Button* button = widgetAt(engine.scene(), x, y, static_cast<float>(size.width),
                                          static_cast<float>(size.height)))
                button->click();
            else
                engine.input().pressPointer();
        }
        s.presses.clear();
    }
    for (const std::string& key : s.keys) engine.input().pressKey(key);
    s.keys.clear();
}

std::unique_ptr<AudioOutput> WebBackend::makeAudioOutput() { return makeOpenALAudioOutput(); }

FileStorage& WebBackend::storage() { return state_->storage; }

bool WebBackend::openLink(std::string_view url, std::string&) {
    // A click reaches the game in the frame after the press, well inside the
    // browser's allowance for opening a tab after a gesture. With noopener the
    // browser hands back no window either way, so there is nothing to check.
    const std::string text(url);
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener,noreferrer'); }, text.c_str());
    return true;
}

void WebBackend::draw(Engine&) {
    if (state_->gl <= 0) return;
    emscripten_webgl_make_context_current(state_->gl);
    const SurfaceSize size = surfaceSize();
    glViewport(0, 0, size.width, size.height);
    glClearColor(0.36f, 0.62f, 0.80f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace engine
