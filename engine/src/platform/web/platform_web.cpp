// The browser backend. Supports: a WebGL 2 context on the page's canvas, taps
// from touch (one new touch is one press; the browser's emulated mouse event
// is suppressed), clicks from the mouse, keys from the keyboard, the
// browser's clock, pausing while the page is hidden, the persistent store
// synced after every frame that wrote the settings, links in a new tab.
// Lacks: gamepads, closing (a page is closed by the browser, not the game).
#include "engine/platform_web.h"

#include <alc.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/layout.h"
#include "engine/widgets.h"

namespace engine {

struct WebPlatform::Events {
    std::string canvas;
    struct Press {
        double x = 0, y = 0;  // CSS pixels from the canvas's top-left corner
    };
    std::vector<Press> presses;
    std::vector<std::string> keys;
    double lastClock = -1;  // seconds; negative: the next frame starts the clock
    bool hidden = false;
    bool looping = false;
    std::function<bool()> frame;
    std::function<void()> finished;
    std::uint64_t filesSynced = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
    WebPlatform* owner = nullptr;
};

namespace {

// The page's persistent store (mounted by the page's start-up code, see
// web_storage.pre.js): one sync at a time, and one more if asked meanwhile.
void syncStore() {
    EM_ASM({
        if (Module.zigzagStore) Module.zigzagStore.sync();
    });
}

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
    auto& ev = *static_cast<WebPlatform::Events*>(user);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (t.isChanged) ev.presses.push_back({static_cast<double>(t.targetX), static_cast<double>(t.targetY)});
    }
    return EM_TRUE;  // no emulated mouse press after it
}

EM_BOOL onMouseDown(int, const EmscriptenMouseEvent* e, void* user) {
    auto& ev = *static_cast<WebPlatform::Events*>(user);
    if (e->button != 0) return EM_FALSE;
    ev.presses.push_back({static_cast<double>(e->targetX), static_cast<double>(e->targetY)});
    return EM_TRUE;
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void* user) {
    auto& ev = *static_cast<WebPlatform::Events*>(user);
    if (e->ctrlKey || e->metaKey || e->altKey) return EM_FALSE;  // the browser's shortcuts
    std::string name = keyName(*e);
    if (name.empty()) return EM_FALSE;
    if (!e->repeat) ev.keys.push_back(std::move(name));
    return EM_TRUE;  // space and the arrows would scroll the page
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    static_cast<WebPlatform::Events*>(user)->owner->setHiddenFromPage(e->hidden != 0);
    return EM_FALSE;
}

void pauseSound(bool paused) {
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return;
    ALCdevice* device = alcGetContextsDevice(context);
    using PauseFn = void (*)(ALCdevice*);
    auto fn = reinterpret_cast<PauseFn>(alcGetProcAddress(device, paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
    if (fn != nullptr) fn(device);
}

void loopCallback(void* user) { static_cast<WebPlatform*>(user)->runOneFrame(); }

}  // namespace

WebPlatform::WebPlatform(const WebPlatformDesc& desc) : events_(std::make_unique<Events>()) {
    Events& ev = *events_;
    ev.canvas = desc.canvas;
    ev.owner = this;
    const char* canvas = ev.canvas.c_str();
    emscripten_set_touchstart_callback(canvas, &ev, EM_FALSE, onTouchStart);
    emscripten_set_mousedown_callback(canvas, &ev, EM_FALSE, onMouseDown);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &ev, EM_FALSE, onKeyDown);
    emscripten_set_visibilitychange_callback(&ev, EM_FALSE, onVisibility);

    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_TRUE;
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_TRUE;
    ev.gl = emscripten_webgl_create_context(canvas, &attrs);
    if (ev.gl <= 0)
        std::cerr << "web: no WebGL 2 context on " << ev.canvas << "; nothing is drawn\n";
    else
        emscripten_webgl_make_context_current(ev.gl);
}

WebPlatform::~WebPlatform() {
    const char* canvas = events_->canvas.c_str();
    emscripten_set_touchstart_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mousedown_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    if (events_->gl > 0) emscripten_webgl_destroy_context(events_->gl);
}

int WebPlatform::width() const {
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(events_->canvas.c_str(), &w, &h);
    return w;
}

int WebPlatform::height() const {
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(events_->canvas.c_str(), &w, &h);
    return h;
}

void WebPlatform::pollInput(Engine& engine) {
    Events& ev = *events_;
    if (!ev.presses.empty()) {
        int w = 0, h = 0;
        emscripten_get_canvas_element_size(ev.canvas.c_str(), &w, &h);
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size(ev.canvas.c_str(), &cssW, &cssH);
        const double sx = cssW > 0 ? w / cssW : 1.0, sy = cssH > 0 ? h / cssH : 1.0;
        for (const Events::Press& p : ev.presses) {
            const auto x = static_cast<float>(p.x * sx), y = static_cast<float>(p.y * sy);
            if (Button* button = widgetAt(engine.scene(), x, y, static_cast<float>(w), static_cast<float>(h)))
                button->click();
            else
                engine.input().pressPointer();
        }
        ev.presses.clear();
    }
    for (const std::string& key : ev.keys) engine.input().pressKey(key);
    ev.keys.clear();
}

double WebPlatform::elapsedSeconds() {
    Events& ev = *events_;
    const double now = emscripten_get_now() / 1000.0;
    const double dt = ev.lastClock < 0 ? 1.0 / 60.0 : now - ev.lastClock;
    ev.lastClock = now;
    return dt < 0 ? 0 : dt;
}

void WebPlatform::draw(Engine&) {
    if (events_->gl <= 0) return;
    emscripten_webgl_make_context_current(events_->gl);
    glViewport(0, 0, width(), height());
    glClearColor(0.36f, 0.62f, 0.80f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool WebPlatform::openLink(std::string_view url, std::string&) {
    // A click reaches the game in the frame after the press, well inside the
    // browser's allowance for opening a tab after a gesture. With noopener the
    // browser hands back no window either way, so there is nothing to check.
    const std::string text(url);
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener,noreferrer'); }, text.c_str());
    return true;
}

void WebPlatform::runLoop(std::function<bool()> frame, std::function<void()> finished) {
    Events& ev = *events_;
    ev.frame = std::move(frame);
    ev.finished = std::move(finished);
    ev.looping = true;
    emscripten_set_main_loop_arg(loopCallback, this, 0, EM_FALSE);
}

void WebPlatform::runOneFrame() {
    Events& ev = *events_;
    if (!ev.looping || ev.hidden) return;
    const bool more = ev.frame();
    syncIfWritten();
    if (!more) {
        ev.looping = false;
        emscripten_cancel_main_loop();
        if (ev.finished) ev.finished();
        syncIfWritten();
    }
}

void WebPlatform::syncIfWritten() {
    Engine* engine = Engine::currentOrNull();
    if (engine == nullptr) return;
    const std::uint64_t written = engine->settings().filesWritten();
    if (written == events_->filesSynced) return;
    events_->filesSynced = written;
    syncStore();
}

void WebPlatform::setHiddenFromPage(bool hidden) {
    Events& ev = *events_;
    if (hidden == ev.hidden) return;
    ev.hidden = hidden;
    if (hidden) {
        pauseSound(true);
        if (Engine* engine = Engine::currentOrNull()) engine->settings().save();
        syncIfWritten();
        syncStore();
        if (ev.looping) emscripten_pause_main_loop();
    } else {
        ev.lastClock = -1;  // the hidden time is no game time
        pauseSound(false);
        if (ev.looping) emscripten_resume_main_loop();
    }
}

}  // namespace engine
