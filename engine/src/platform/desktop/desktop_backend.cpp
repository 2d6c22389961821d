// Desktop backend on GLFW 3.3 with an OpenGL ES 3.0 context.
//
// Supports: a resizable window (framebuffer size read every frame, high
// pixel density through the framebuffer/window ratio), vsync on or off,
// real frame time, closing the window (the run ends like `quit`), pausing
// while the window has lost focus or is minimised (no frames run, sound is
// held, and the time away is not counted), keyboard, mouse and the pointer's
// position, and every gamepad GLFW maps (buttons and sticks), all reported as
// the engine's device controls (device_controls.h). Sound through OpenAL
// (the default device), files through POSIX, links through xdg-open, HTTP
// through libcurl on a worker thread.
//
// Draws through the scene renderer into the window's back buffer at the
// framebuffer's size, and writes the last drawn frame as a PNG on request.
//
// Lacks: touch (X11 touchscreens reach GLFW as a mouse), text entry, cursor
// shapes, several windows, a full-screen switch, multisampling, and any
// window manager decoration choices.
#include "engine/platform/desktop_backend.h"

#define GLFW_INCLUDE_ES3
#include <GLFW/glfw3.h>

#include <array>
#include <cassert>
#include <cmath>

#include "desktop_link.h"
#include "http_driver.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "engine/input/device_controls.h"
#include "engine/render/scene_renderer.h"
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

class GlfwBackend final : public DesktopBackend {
public:
    GlfwBackend(GLFWwindow* window, bool vsync) : window_(window) {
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
        lastTime_ = glfwGetTime();
    }

    ~GlfwBackend() override {
        renderer_.reset();  // its GL objects go while the context is still current
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    void run(Application& app) override {
        if (!app.init(*this)) return;
        lastTime_ = glfwGetTime();
        while (app.frame() && !closeRequested()) waitWhilePaused();
        app.shutdown();
    }

    bool headless() const override { return false; }

    void pollInput(Engine& engine) override {
        engine_ = &engine;
        if (!controlsResolved_) resolveControls(engine.inputSystem());
        glfwPollEvents();
        pollGamepads(engine.inputSystem());
        int width = 0, height = 0;
        glfwGetWindowSize(window_, &width, &height);
        if (pointerInside_ && width > 0 && height > 0)
            engine.input().setPointer({static_cast<float>(pointerX_), static_cast<float>(pointerY_),
                                       static_cast<float>(width), static_cast<float>(height)});
        else
            engine.input().clearPointer();
    }

    std::unique_ptr<AudioOutput> makeAudioOutput() override { return makeOpenALAudioOutput(); }
    FileStorage& storage() override { return storage_; }

    double elapsedSeconds() override {
        const double now = glfwGetTime();
        const double elapsed = now - lastTime_;
        lastTime_ = now;
        return elapsed < 0 ? 0 : elapsed;
    }

    SurfaceSize surfaceSize() const override {
        SurfaceSize size;
        glfwGetFramebufferSize(window_, &size.width, &size.height);
        return size;
    }

    bool openRenderer(const std::filesystem::path& assetDir, std::string& error) {
        renderer_ = std::make_unique<SceneRenderer>();
        return renderer_->init(assetDir, error);
    }

    void draw(Engine& engine) override {
        // Someone may be reading the trace while playing: a frame's lines go out with it.
        engine.trace().flush();
        const SurfaceSize size = surfaceSize();
        if (size.width <= 0 || size.height <= 0) return;  // minimised
        renderer_->draw(engine, size.width, size.height);
        drawn_ = true;
        glfwSwapBuffers(window_);
    }

    bool writeScreenshot(const std::filesystem::path& file, std::string& error) override {
        const SurfaceSize size = surfaceSize();
        if (!drawn_ || !engine_ || size.width <= 0 || size.height <= 0) {
            error = "no frame was drawn";
            return false;
        }
        // The swapped frame cannot be read back; the same state is drawn once
        // more into the back buffer, read before any swap.
        renderer_->draw(*engine_, size.width, size.height);
        std::vector<std::uint8_t> pixels;
        readPixels(size.width, size.height, pixels);
        return writePng(file, size.width, size.height, pixels, error);
    }

    Status openLink(std::string_view url) override { return openLinkDesktop(url); }

    bool closeRequested() const override { return glfwWindowShouldClose(window_); }
    std::unique_ptr<HttpClient> makeHttpClient(DeliverFn deliver) override {
        return makeDriverHttpClient(std::move(deliver));
    }

private:
    static GlfwBackend& self(GLFWwindow* w) { return *static_cast<GlfwBackend*>(glfwGetWindowUserPointer(w)); }

    void resolveControls(const InputSystem& system) {
        controlsResolved_ = true;
        for (std::size_t i = 0; i < kKeyNames.size(); ++i) keyControls_[i] = system.controlIndex(keyboardControl(kKeyNames[i].name));
        mouseControls_ = {system.controlIndex("<Mouse>/leftButton"), system.controlIndex("<Mouse>/rightButton"),
                          system.controlIndex("<Mouse>/middleButton")};
        const auto buttons = gamepadButtonNames();
        assert(buttons.size() == padControls_.size() && "one control per GLFW gamepad button");
        for (std::size_t i = 0; i < padControls_.size(); ++i) padControls_[i] = system.controlIndex(gamepadButtonControl(buttons[i]));
        sticks_ = {system.controlIndex("<Gamepad>/leftStick"), system.controlIndex("<Gamepad>/rightStick")};
    }

    void onKey(int key, int action) {
        if (!engine_ || action == GLFW_REPEAT) return;
        int k = key == GLFW_KEY_RIGHT_SHIFT ? GLFW_KEY_LEFT_SHIFT
              : key == GLFW_KEY_RIGHT_CONTROL ? GLFW_KEY_LEFT_CONTROL
              : key == GLFW_KEY_RIGHT_ALT ? GLFW_KEY_LEFT_ALT
              : key == GLFW_KEY_KP_ENTER ? GLFW_KEY_ENTER : key;
        for (std::size_t i = 0; i < kKeyNames.size(); ++i)
            if (kKeyNames[i].key == k) return setButton(keyControls_[i], action == GLFW_PRESS);
    }

    void onMouseButton(int button, int action) {
        if (!engine_ || button < 0 || button >= static_cast<int>(mouseControls_.size())) return;
        // A press lands where the pointer is now, also when it came without a move.
        pointerX_ = 0, pointerY_ = 0;
        glfwGetCursorPos(window_, &pointerX_, &pointerY_);
        pointerInside_ = true;
        setButton(mouseControls_[static_cast<std::size_t>(button)], action == GLFW_PRESS);
    }

    void setButton(int control, bool down) {
        if (control < 0) return;
        if (down) engine_->inputSystem().pressControl(control);
        else engine_->inputSystem().releaseControl(control);
    }

    // Gamepads have no callbacks: their state is compared with the last frame's.
    void pollGamepads(InputSystem& system) {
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
            if (down[b] == padDown_[b] || padControls_[b] < 0) continue;
            padDown_[b] = down[b];
            if (down[b]) system.pressControl(padControls_[b]);
            else system.releaseControl(padControls_[b]);
        }
        if (sticks_[0] >= 0) system.setStick("<Gamepad>/leftStick", {left[0], left[1]});
        if (sticks_[1] >= 0) system.setStick("<Gamepad>/rightStick", {right[0], right[1]});
    }

    // While the window is minimised or has lost focus no frame runs: the game
    // and its sound wait here, between two frames, and the time away does not
    // count as frame time.
    void waitWhilePaused() {
        if (!paused() || !engine_) return;
        engine_->audio().setPaused(true);
        engine_->trace().log("zigzag: paused");
        engine_->trace().flush();
        while (paused() && !glfwWindowShouldClose(window_)) glfwWaitEvents();
        engine_->audio().setPaused(false);
        engine_->trace().log("zigzag: resumed");
        lastTime_ = glfwGetTime();
    }
    bool paused() const { return focusLost_ || minimised_; }

    GLFWwindow* window_;
    std::unique_ptr<SceneRenderer> renderer_;
    bool drawn_ = false;
    PosixFileStorage storage_;
    // The engine this backend serves, known from its first input step; device
    // events before it have nowhere to go. Presses while paused are dropped
    // with the next frame's start, releases are kept.
    Engine* engine_ = nullptr;
    bool controlsResolved_ = false;
    std::array<int, kKeyNames.size()> keyControls_{};
    std::array<int, 3> mouseControls_{};
    std::array<int, GLFW_GAMEPAD_BUTTON_LAST + 1> padControls_{};
    std::array<bool, GLFW_GAMEPAD_BUTTON_LAST + 1> padDown_{};
    std::array<int, 2> sticks_{-1, -1};
    double pointerX_ = 0, pointerY_ = 0;  // screen coordinates from the window's top-left corner
    bool pointerInside_ = false;
    // Focus counts as lost only after GLFW said so: with no window manager
    // (a bare X server) a window may never be told it has focus at all.
    bool focusLost_ = false;
    bool minimised_ = false;
    double lastTime_ = 0;
};

}  // namespace

std::unique_ptr<DesktopBackend> DesktopBackend::create(const DesktopDesc& desc, std::string& error) {
    if (!glfwInit()) {
        const char* why = nullptr;
        glfwGetError(&why);
        error = std::string("no display (") + (why ? why : "GLFW cannot start") + ")";
        return nullptr;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    GLFWwindow* window = glfwCreateWindow(desc.width, desc.height, desc.title.c_str(), nullptr, nullptr);
    if (!window) {
        const char* why = nullptr;
        glfwGetError(&why);
        error = std::string("cannot open an OpenGL ES 3.0 window (") + (why ? why : "unknown reason") + ")";
        glfwTerminate();
        return nullptr;
    }
    auto backend = std::make_unique<GlfwBackend>(window, desc.vsync);
    if (!backend->openRenderer(desc.assetDir, error)) return nullptr;
    return backend;
}

}  // namespace engine
