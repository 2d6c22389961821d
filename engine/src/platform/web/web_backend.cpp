// The browser backend (emscripten).
//
// Supports: the frame loop as the browser's frame callback (one frame per
// displayed frame); a surface that is a WebGL 2 context on the page's canvas
// (sized by the page in device pixels; the browser shows it after each
// frame, its size read once a frame); device events as the input system's
// controls: touch (each new finger is one press of "<Touchscreen>/press";
// the browser's emulated mouse events after it are suppressed), the mouse's
// buttons and position (hover), the keyboard; the browser's clock; sound
// mixed by the engine and played by an AudioWorklet (drivers/webaudio; the
// page's audio context made after the first frame is shown, and resumed on
// the first touch, click or key); files in the page's persistent store (written through after every
// change); links in a new tab; suspending while the page is hidden (no
// frames, so no game time; the application is told, which pauses the sound,
// then the store is written); HTTP through the browser's fetch.
//
// Lacks: gamepads; closing (a page is closed by the browser, not the game).
#include "engine/platform/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/input/device_controls.h"
#include "framebuffer_pixels.h"
#include "http_driver.h"
#include "web_audio_output.h"
#include "web_file_storage.h"

namespace engine {

struct WebBackend::State final : DrawSurface {
    std::string canvas;
    std::string audioWorklet;
    // Device events since the last input step, in order; they go to the
    // sink in the step (the input system forgets presses at the frame's start).
    struct Event {
        enum Kind { Press, Release, Move, Leave } kind = Move;
        std::string control;  // Press, Release: "<Touchscreen>/press", "<Mouse>/leftButton", "<Keyboard>/a" ...
        bool atPointer = false;  // the event moves the pointer to (x, y)
        double x = 0, y = 0;     // CSS pixels from the canvas's top-left corner
    };
    std::vector<Event> events;
    // The pointer in CSS pixels, if it is over the canvas. A finger's point
    // stays for the frame its touch ends in, so that a tap shorter than a
    // frame still lands on the button under it.
    bool hasPointer = false, pointerEnds = false;
    double pointerX = 0, pointerY = 0;
    int touchesDown = 0;
    double lastClock = -1;  // seconds; negative: the next frame starts the clock
    bool hidden = false;
    Application* app = nullptr;  // while frames run
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;  // 0 or less without WebGL 2: nothing is drawn
    // The canvas's drawing buffer as last measured (as the frame began, or
    // when asked from outside a frame); the page sets it between frames.
    mutable SurfaceSize pixels;
    WebFileStorage storage;
    WebBackend* owner = nullptr;

    // The surface: the canvas's drawing buffer.
    bool makeCurrent() override {
        if (gl <= 0) return false;
        emscripten_webgl_make_context_current(gl);
        return true;
    }
    SurfaceSize size() const override { return pixels; }
    void measure() const;
    // The canvas's size on the page, in CSS pixels.
    void cssSize(double& width, double& height) const;
    void present() override {}  // the browser shows the canvas when the frame callback returns
    void readPixels(std::vector<std::uint8_t>& rgba) override {
        const SurfaceSize shown = size();
        readFramebufferPixels(shown.width, shown.height, rgba);
    }
};

namespace {

// The canvas `selector` names (looked up once): its drawing buffer's size,
// and with `css` its size on the page as well (which may have the browser
// lay the page out), into out[0..1] and out[2..3].
EM_JS(void, zigzag_canvas_size, (const char* selector, int css, double* out), {
    var found = Module['webCanvases'] = Module['webCanvases'] || {};
    var canvas = found[selector] || (found[selector] = document.querySelector(UTF8ToString(selector)));
    var at = out >> 3;
    if (!canvas) {
        HEAPF64.fill(0, at, at + 4);
        return;
    }
    HEAPF64[at] = canvas.width;
    HEAPF64[at + 1] = canvas.height;
    if (css) {
        var box = canvas.getBoundingClientRect();
        HEAPF64[at + 2] = box.width;
        HEAPF64[at + 3] = box.height;
    }
});

// Key names of the keyboard controls ("a", "space", "escape" ...); empty for
// keys the game has no control for.
std::string keyName(const EmscriptenKeyboardEvent& e) {
    const std::string key = e.key;
    if (key == " ") return "space";
    if (key == "ArrowUp" || key == "ArrowDown" || key == "ArrowLeft" || key == "ArrowRight") {
        std::string dir = key.substr(5);
        dir[0] = static_cast<char>(dir[0] | 0x20);
        return dir;
    }
    if (key == "Control" || key == "Shift" || key == "Alt" || key == "Delete" || key == "Enter" || key == "Escape" ||
        key == "Tab" || key == "Backspace") {
        std::string name = key;
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        return name;
    }
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c | 0x20));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return key;
    }
    return {};
}

using Event = WebBackend::State::Event;

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
    auto& s = *static_cast<WebBackend::State*>(user);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        const auto x = static_cast<double>(t.targetX), y = static_cast<double>(t.targetY);
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
            ++s.touchesDown;
            s.events.push_back({Event::Press, "<Touchscreen>/press", true, x, y});  // each new finger is one press
        } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
            s.events.push_back({Event::Move, {}, true, x, y});
        } else if (s.touchesDown > 0 && --s.touchesDown == 0) {
            s.events.push_back({Event::Release, "<Touchscreen>/press", false, x, y});
        }
    }
    return EM_TRUE;  // no emulated mouse events after it, no scrolling or zooming
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
    auto& s = *static_cast<WebBackend::State*>(user);
    static constexpr const char* kButtons[] = {"<Mouse>/leftButton", "<Mouse>/middleButton", "<Mouse>/rightButton"};
    const auto x = static_cast<double>(e->targetX), y = static_cast<double>(e->targetY);
    switch (type) {
        case EMSCRIPTEN_EVENT_MOUSEMOVE: s.events.push_back({Event::Move, {}, true, x, y}); return EM_FALSE;
        case EMSCRIPTEN_EVENT_MOUSELEAVE: s.events.push_back({Event::Leave, {}, false, 0, 0}); return EM_FALSE;
        case EMSCRIPTEN_EVENT_MOUSEDOWN:
        case EMSCRIPTEN_EVENT_MOUSEUP:
            if (e->button > 2) return EM_FALSE;
            s.events.push_back({type == EMSCRIPTEN_EVENT_MOUSEDOWN ? Event::Press : Event::Release,
                                kButtons[e->button], true, x, y});
            return EM_TRUE;  // no focus change, no text selection
    }
    return EM_FALSE;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
    auto& s = *static_cast<WebBackend::State*>(user);
    const std::string name = keyName(*e);
    if (name.empty()) return EM_FALSE;
    const bool shortcut = (e->ctrlKey || e->metaKey || e->altKey) && name != "control" && name != "alt";
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
        if (shortcut) return EM_FALSE;  // the browser's own (reload, tabs ...)
        if (!e->repeat) s.events.push_back({Event::Press, keyboardControl(name), false, 0, 0});
        return EM_TRUE;  // space and the arrows would scroll the page
    }
    s.events.push_back({Event::Release, keyboardControl(name), false, 0, 0});
    return EM_FALSE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    static_cast<WebBackend::State*>(user)->owner->setHiddenFromPage(e->hidden != 0);
    return EM_FALSE;
}

void frameCallback(void* user) { static_cast<WebBackend*>(user)->runOneFrame(); }

}  // namespace

void WebBackend::State::measure() const {
    double out[4] = {};
    zigzag_canvas_size(canvas.c_str(), 0, out);
    pixels.width = static_cast<int>(out[0]);
    pixels.height = static_cast<int>(out[1]);
}

void WebBackend::State::cssSize(double& width, double& height) const {
    double out[4] = {};
    zigzag_canvas_size(canvas.c_str(), 1, out);
    width = out[2];
    height = out[3];
}

WebBackend::WebBackend(const WebBackendDesc& desc) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.canvas = desc.canvas;
    s.audioWorklet = desc.audioWorklet;
    s.owner = this;
    const char* canvas = s.canvas.c_str();
    emscripten_set_touchstart_callback(canvas, &s, EM_FALSE, onTouch);
    emscripten_set_touchmove_callback(canvas, &s, EM_FALSE, onTouch);
    emscripten_set_touchend_callback(canvas, &s, EM_FALSE, onTouch);
    emscripten_set_touchcancel_callback(canvas, &s, EM_FALSE, onTouch);
    emscripten_set_mousedown_callback(canvas, &s, EM_FALSE, onMouse);
    emscripten_set_mousemove_callback(canvas, &s, EM_FALSE, onMouse);
    emscripten_set_mouseleave_callback(canvas, &s, EM_FALSE, onMouse);
    // Releases count wherever the pointer went meanwhile.
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &s, EM_FALSE, onMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &s, EM_FALSE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &s, EM_FALSE, onKey);
    emscripten_set_visibilitychange_callback(&s, EM_FALSE, onVisibility);

    // The page may have made the context already, with these attributes, to
    // see that the browser has WebGL 2 (index.html): the same one comes back.
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_TRUE;
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_TRUE;
    // The renderer uses WebGL 2 alone; enabling every extension the browser
    // offers costs a tenth of a second at start on a phone.
    attrs.enableExtensionsByDefault = EM_FALSE;
    s.gl = emscripten_webgl_create_context(canvas, &attrs);
    if (s.gl <= 0) {
        std::cerr << "web: no WebGL 2 context on " << s.canvas << "; nothing is drawn\n";
        return;
    }
    emscripten_webgl_make_context_current(s.gl);
    s.measure();
}

WebBackend::~WebBackend() {
    const char* canvas = state_->canvas.c_str();
    for (auto set : {emscripten_set_touchstart_callback_on_thread, emscripten_set_touchmove_callback_on_thread,
                     emscripten_set_touchend_callback_on_thread, emscripten_set_touchcancel_callback_on_thread})
        set(canvas, nullptr, EM_FALSE, nullptr, EM_CALLBACK_THREAD_CONTEXT_CALLING_THREAD);
    emscripten_set_mousedown_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mousemove_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mouseleave_callback(canvas, nullptr, EM_FALSE, nullptr);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    if (state_->gl > 0) emscripten_webgl_destroy_context(state_->gl);
}

void WebBackend::run(Application& app) {
    if (!app.init(*this)) return;
    state_->app = &app;
    emscripten_set_main_loop_arg(frameCallback, this, 0, EM_FALSE);
}

void WebBackend::runOneFrame() {
    State& s = *state_;
    if (s.app == nullptr || s.hidden) return;
    s.measure();
    if (s.app->frame()) return;
    emscripten_cancel_main_loop();
    Application* app = s.app;
    s.app = nullptr;
    app->shutdown();
}

void WebBackend::setHiddenFromPage(bool hidden) {
    State& s = *state_;
    if (hidden == s.hidden) return;
    s.hidden = hidden;
    if (hidden) {
        if (s.app != nullptr) s.app->suspend();
        // The store is written after every change; one more write makes
        // sure nothing is pending when the browser drops a hidden page.
        WebFileStorage::sync();
        if (s.app != nullptr) emscripten_pause_main_loop();
    } else {
        s.lastClock = -1;  // the hidden time is no game time
        if (s.app != nullptr) {
            s.app->resume();
            emscripten_resume_main_loop();
        }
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
    state_->measure();
    return state_->pixels;
}

DrawSurface* WebBackend::surface() { return state_.get(); }

void WebBackend::pumpEvents(InputSink& sink) {
    State& s = *state_;
    if (s.pointerEnds && s.touchesDown == 0) s.hasPointer = false;
    s.pointerEnds = false;
    for (const State::Event& e : s.events) {
        if (e.atPointer) {
            s.hasPointer = true;
            s.pointerX = e.x, s.pointerY = e.y;
        }
        switch (e.kind) {
            case State::Event::Press:
            case State::Event::Release:
                sink.onDeviceEvent(e.kind == State::Event::Press ? DeviceEvent::press(e.control)
                                                                 : DeviceEvent::release(e.control));
                if (e.kind == State::Event::Release && e.control == "<Touchscreen>/press") s.pointerEnds = true;
                break;
            case State::Event::Leave: s.hasPointer = false; break;
            case State::Event::Move: break;
        }
    }
    s.events.clear();
    // The game lays out in canvas pixels; the page's events come in CSS pixels.
    // The page is laid out again (for the CSS size) only when there is a pointer to place.
    const SurfaceSize size = s.pixels;
    double cssW = 0, cssH = 0;
    if (s.hasPointer) s.cssSize(cssW, cssH);
    if (s.hasPointer && cssW > 0 && cssH > 0 && size.width > 0 && size.height > 0)
        sink.onDeviceEvent(DeviceEvent::pointer(static_cast<float>(s.pointerX * size.width / cssW),
                                                static_cast<float>(s.pointerY * size.height / cssH),
                                                static_cast<float>(size.width), static_cast<float>(size.height)));
    else
        sink.onDeviceEvent(DeviceEvent::pointerGone());
}

std::unique_ptr<AudioOutput> WebBackend::makeAudioOutput() {
    // Mixed at the clips' own 22.05 kHz (nothing to resample on the main
    // thread; the worklet takes it to the device's rate on the audio thread)
    // in blocks of 186 ms, kept at least 186 ms ahead of what plays: a frame
    // that long is ridden out, and a new sound is heard 23 ms after its frame.
    return makeWebAudioOutput({.worklet = state_->audioWorklet,
                               .feed = {.sampleRate = 22050, .framesPerBlock = 4096, .framesAhead = 4096,
                                        .framesMargin = 512}});
}

FileStorage& WebBackend::storage() { return state_->storage; }

std::unique_ptr<HttpClient> WebBackend::makeHttpClient(DeliverFn deliver) {
    return makeDriverHttpClient(std::move(deliver));
}

Status WebBackend::openLink(std::string_view url) {
    // A click reaches the game in the frame after the press, well inside the
    // browser's allowance for opening a tab after a gesture. With noopener the
    // browser hands back no window either way, so there is nothing to check.
    const std::string text(url);
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener,noreferrer'); }, text.c_str());
    return {};
}

}  // namespace engine
