// Desktop backend on GLFW 3.3 with an OpenGL ES 3.0 context.
//
// Supports: a resizable window (its window and framebuffer sizes as GLFW's
// size callbacks last told them, so that a frame asks the X server nothing;
// high pixel density through the framebuffer/window ratio), vsync on or off,
// real frame time, closing the window (a Close event: the run ends like
// `quit`), suspending while the window has lost focus or is minimised (no
// frames run and the time away is not counted; the application is told),
// keyboard, mouse and the pointer's position, and every gamepad GLFW maps
// (buttons and sticks), all reported as the engine's device controls
// (device_controls.h). Sound through OpenAL (the default device), files
// through POSIX, links through xdg-open, HTTP through libcurl on a worker
// thread.
//
// Its surface is the window's back buffer at the framebuffer's size; present
// swaps it, and pixels are read before the swap.
//
// Lacks: touch (X11 touchscreens reach GLFW as a mouse), text entry, cursor
// shapes, several windows, a full-screen switch, multisampling, and any
// window manager decoration choices.
#include "engine/platform/desktop_backend.h"

#define GLFW_INCLUDE_ES3
#include <GLFW/glfw3.h>

#ifdef __linux__
#include <malloc.h>
#endif

#include <array>
#include <cassert>
#include <string>
#include <vector>

#include "desktop_link.h"
#include "engine/audio/audio_mixer.h"
#include "engine/input/device_controls.h"
#include "framebuffer_pixels.h"
#include "http_driver.h"
#include "posix_file_storage.h"

namespace engine {
namespace {

// GLFW key codes for the keyboard controls, by the controls' names.
struct KeyName {
    int key;
    std::string_view name;
};
constexpr std::array<KeyName, 49> kKeyNames = {{
    {GLFW_KEY_A, "a"},         {GLFW_KEY_B, "b"},         {GLFW_KEY_C, "c"},          {GLFW_KEY_D, "d"},
    {GLFW_KEY_E, "e"},         {GLFW_KEY_F, "f"},         {GLFW_KEY_G, "g"},          {GLFW_KEY_H, "h"},
    {GLFW_KEY_I, "i"},         {GLFW_KEY_J, "j"},         {GLFW_KEY_K, "k"},          {GLFW_KEY_L, "l"},
    {GLFW_KEY_M, "m"},         {GLFW_KEY_N, "n"},         {GLFW_KEY_O, "o"},          {GLFW_KEY_P, "p"},
    {GLFW_KEY_Q, "q"},         {GLFW_KEY_R, "r"},         {GLFW_KEY_S, "s"},          {GLFW_KEY_T, "t"},
    {GLFW_KEY_U, "u"},         {GLFW_KEY_V, "v"},         {GLFW_KEY_W, "w"},          {GLFW_KEY_X, "x"},
    {GLFW_KEY_Y, "y"},         {GLFW_KEY_Z, "z"},         {GLFW_KEY_0, "0"},          {GLFW_KEY_1, "1"},
    {GLFW_KEY_2, "2"},         {GLFW_KEY_3, "3"},         {GLFW_KEY_4, "4"},          {GLFW_KEY_5, "5"},
    {GLFW_KEY_6, "6"},         {GLFW_KEY_7, "7"},         {GLFW_KEY_8, "8"},          {GLFW_KEY_9, "9"},
    {GLFW_KEY_SPACE, "space"}, {GLFW_KEY_ENTER, "enter"}, {GLFW_KEY_ESCAPE, "escape"}, {GLFW_KEY_TAB, "tab"},
    {GLFW_KEY_BACKSPACE, "backspace"}, {GLFW_KEY_UP, "up"}, {GLFW_KEY_DOWN, "down"},  {GLFW_KEY_LEFT, "left"},
    {GLFW_KEY_RIGHT, "right"}, {GLFW_KEY_LEFT_SHIFT, "shift"}, {GLFW_KEY_LEFT_CONTROL, "control"},
    {GLFW_KEY_LEFT_ALT, "alt"}, {GLFW_KEY_DELETE, "delete"},
}};

class GlfwBackend final : public DesktopBackend, private DrawSurface {
public:
    GlfwBackend(GLFWwindow* window, bool vsync) : window_(window) {
        for (std::size_t i = 0; i < kKeyNames.size(); ++i) keyControls_[i] = keyboardControl(kKeyNames[i].name);
        const auto buttons = gamepadButtonNames();
        assert(buttons.size() == padControls_.size() && "one control per GLFW gamepad button");
        for (std::size_t i = 0; i < padControls_.size(); ++i) padControls_[i] = gamepadButtonControl(buttons[i]);
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(vsync ? 1 : 0);
        glfwSetWindowUserPointer(window_, this);
        glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int, int action, int) {
            self(w).onKey(key, action);
        });
        glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int) {
            self(w).onMouseButton(button, action);
        });
        glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
            self(w).pointerX_ = x, self(w).pointerY_ = y, self(w).pointerInside_ = true;
        });
        glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) { self(w).pointerInside_ = entered; });
        glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int focused) { self(w).focusLost_ = !focused; });
        glfwSetWindowIconifyCallback(window_, [](GLFWwindow* w, int iconified) { self(w).minimised_ = iconified; });
        glfwSetWindowCloseCallback(window_, [](GLFWwindow* w) { self(w).events_.push_back({Pending::Close, {}}); });
        // Asked once here; afterwards the callbacks keep them (no round trip
        // to the display server in a frame).
        glfwGetWindowSize(window_, &windowWidth_, &windowHeight_);
        glfwGetFramebufferSize(window_, &framebuffer_.width, &framebuffer_.height);
        glfwSetWindowSizeCallback(window_, [](GLFWwindow* w, int width, int height) {
            self(w).windowWidth_ = width, self(w).windowHeight_ = height;
        });
        glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* w, int width, int height) {
            self(w).framebuffer_ = {width, height};
        });
        lastTime_ = glfwGetTime();
        events_.reserve(64);
    }

    ~GlfwBackend() override {
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    void run(Application& app) override {
        if (!app.init(*this)) return;
        lastTime_ = glfwGetTime();
        while (app.frame() && !glfwWindowShouldClose(window_)) waitWhileAway(app);
        app.shutdown();
    }

    bool headless() const override { return false; }

    void pumpEvents(InputSink& sink) override {
        glfwPollEvents();
        for (const Pending& e : events_) {
            switch (e.kind) {
                case Pending::Press: sink.onDeviceEvent(DeviceEvent::press(e.control)); break;
                case Pending::Release: sink.onDeviceEvent(DeviceEvent::release(e.control)); break;
                case Pending::Close: sink.onDeviceEvent(DeviceEvent::close()); break;
            }
        }
        events_.clear();
        pumpGamepads(sink);
        const int width = windowWidth_, height = windowHeight_;
        if (pointerInside_ && width > 0 && height > 0)
            sink.onDeviceEvent(DeviceEvent::pointer(static_cast<float>(pointerX_), static_cast<float>(pointerY_),
                                                    static_cast<float>(width), static_cast<float>(height)));
        else
            sink.onDeviceEvent(DeviceEvent::pointerGone());
    }

    std::unique_ptr<AudioOutput> makeAudioOutput() override { return makeOpenALAudioOutput(); }
    FileStorage& storage() override { return storage_; }

    double elapsedSeconds() override {
        const double now = glfwGetTime();
        const double elapsed = now - lastTime_;
        lastTime_ = now;
        return elapsed < 0 ? 0 : elapsed;
    }

    DrawSurface* surface() override { return this; }
    SurfaceSize surfaceSize() const override { return size(); }

    Status openLink(std::string_view url) override { return openLinkDesktop(url); }

    std::unique_ptr<HttpClient> makeHttpClient(DeliverFn deliver) override {
        return makeDriverHttpClient(std::move(deliver));
    }

private:
    // Device events between two pumps, in order: keys and buttons by their
    // control's path, and the window's close button.
    struct Pending {
        enum Kind { Press, Release, Close } kind;
        std::string_view control;  // into keyControls_, mouseControls_ or padControls_
    };

    static GlfwBackend& self(GLFWwindow* w) { return *static_cast<GlfwBackend*>(glfwGetWindowUserPointer(w)); }

    // The surface: the window's back buffer.
    bool makeCurrent() override {
        glfwMakeContextCurrent(window_);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    SurfaceSize size() const override { return framebuffer_; }
    void present() override { glfwSwapBuffers(window_); }
    bool release() override {
        glfwMakeContextCurrent(nullptr);
        return true;
    }
    void readPixels(std::vector<std::uint8_t>& rgba) override {
        const SurfaceSize shown = size();
        readFramebufferPixels(shown.width, shown.height, rgba);
    }

    void onKey(int key, int action) {
        if (action == GLFW_REPEAT) return;
        int k = key == GLFW_KEY_RIGHT_SHIFT ? GLFW_KEY_LEFT_SHIFT
              : key == GLFW_KEY_RIGHT_CONTROL ? GLFW_KEY_LEFT_CONTROL
              : key == GLFW_KEY_RIGHT_ALT ? GLFW_KEY_LEFT_ALT
              : key == GLFW_KEY_KP_ENTER ? GLFW_KEY_ENTER : key;
        for (std::size_t i = 0; i < kKeyNames.size(); ++i)
            if (kKeyNames[i].key == k) return button(keyControls_[i], action == GLFW_PRESS);
    }

    void onMouseButton(int button, int action) {
        static constexpr std::array<std::string_view, 3> kMouseControls = {
            "<Mouse>/leftButton", "<Mouse>/rightButton", "<Mouse>/middleButton"};
        if (button < 0 || button >= static_cast<int>(kMouseControls.size())) return;
        // A press lands where the pointer is now, also when it came without a move.
        pointerX_ = 0, pointerY_ = 0;
        glfwGetCursorPos(window_, &pointerX_, &pointerY_);
        pointerInside_ = true;
        this->button(kMouseControls[static_cast<std::size_t>(button)], action == GLFW_PRESS);
    }

    void button(std::string_view control, bool down) {
        events_.push_back({down ? Pending::Press : Pending::Release, control});
    }

    // Gamepads have no callbacks: their state is compared with the last frame's.
    void pumpGamepads(InputSink& sink) {
        std::array<bool, GLFW_GAMEPAD_BUTTON_LAST + 1> down{};
        float left[2] = {0, 0}, right[2] = {0, 0};
        for (int jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid) {
            GLFWgamepadstate state;
            if (!glfwJoystickIsGamepad(jid) || !glfwGetGamepadState(jid, &state)) continue;
            for (std::size_t b = 0; b < down.size(); ++b) down[b] = down[b] || state.buttons[b] == GLFW_PRESS;
            left[0] = state.axes[GLFW_GAMEPAD_AXIS_LEFT_X], left[1] = -state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
            right[0] = state.axes[GLFW_GAMEPAD_AXIS_RIGHT_X], right[1] = -state.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y];
        }
        for (std::size_t b = 0; b < down.size(); ++b) {
            if (down[b] == padDown_[b]) continue;
            padDown_[b] = down[b];
            sink.onDeviceEvent(down[b] ? DeviceEvent::press(padControls_[b]) : DeviceEvent::release(padControls_[b]));
        }
        sink.onDeviceEvent(DeviceEvent::stick("<Gamepad>/leftStick", left[0], left[1]));
        sink.onDeviceEvent(DeviceEvent::stick("<Gamepad>/rightStick", right[0], right[1]));
    }

    // While the window is minimised or has lost focus no frame runs: the
    // application is suspended here, between two frames, and the time away
    // does not count as frame time. Presses made meanwhile are dropped (the
    // game was not shown), releases are kept.
    void waitWhileAway(Application& app) {
        if (!away()) return;
        app.suspend();
        while (away() && !glfwWindowShouldClose(window_)) glfwWaitEvents();
        std::erase_if(events_, [](const Pending& e) { return e.kind == Pending::Press; });
        app.resume();
        lastTime_ = glfwGetTime();
    }
    bool away() const { return focusLost_ || minimised_; }

    GLFWwindow* window_;
    PosixFileStorage storage_;
    std::vector<Pending> events_;
    std::array<std::string, kKeyNames.size()> keyControls_{};  // "<Keyboard>/a" ... by kKeyNames
    std::array<std::string, GLFW_GAMEPAD_BUTTON_LAST + 1> padControls_{};
    std::array<bool, GLFW_GAMEPAD_BUTTON_LAST + 1> padDown_{};
    int windowWidth_ = 0, windowHeight_ = 0;  // screen coordinates
    SurfaceSize framebuffer_;                 // pixels
    double pointerX_ = 0, pointerY_ = 0;  // screen coordinates from the window's top-left corner
    bool pointerInside_ = false;
    // Focus counts as lost only after GLFW said so: with no window manager
    // (a bare X server) a window may never be told it has focus at all.
    bool focusLost_ = false;
    bool minimised_ = false;
    double lastTime_ = 0;
};

}  // namespace

Result<std::unique_ptr<DesktopBackend>> DesktopBackend::create(const DesktopDesc& desc) {
#ifdef M_ARENA_MAX
    // One heap for every thread. Threads that allocate little and briefly
    // (the renderer's start and its font reader, the sound device's opener,
    // the driver's own) would each get an arena of their own that keeps its
    // pages after they are done: about half a megabyte resident. Set before
    // the first of them starts.
    mallopt(M_ARENA_MAX, 1);
#endif
    if (!glfwInit()) {
        const char* why = nullptr;
        glfwGetError(&why);
        return Error{std::string("no display (") + (why ? why : "GLFW cannot start") + ")"};
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);  // nothing draws with a stencil
    GLFWwindow* window = glfwCreateWindow(desc.width, desc.height, desc.title.c_str(), nullptr, nullptr);
    if (!window) {
        const char* why = nullptr;
        glfwGetError(&why);
        Error error{std::string("cannot open an OpenGL ES 3.0 window (") + (why ? why : "unknown reason") + ")"};
        glfwTerminate();
        return error;
    }
    return std::unique_ptr<DesktopBackend>(std::make_unique<GlfwBackend>(window, desc.vsync));
}

}  // namespace engine
