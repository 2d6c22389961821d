// The platform: everything that differs between targets sits behind this
// contract, so that portable engine code includes no operating-system header.
// One backend per target in src/platform/<target>/, each opening with what it
// supports and what it lacks; src/platform/template/ holds the file to copy
// for a new one. Operating-system pieces shared by several backends live in
// src/drivers/<driver>/.
//
// The platform owns the frame loop: the program hands it an Application and
// the platform calls init, then frame as often as it can (a plain loop, the
// window's refresh, or a browser's frame callback), then shutdown; while the
// game is out of sight (focus lost, minimised, a hidden page) it calls
// suspend, runs no frames, and calls resume when the game is back. The
// platform pushes: it pumps its device events into the engine's InputSink
// (input_sink.h) and offers a DrawSurface (draw_surface.h); it never sees
// the engine. All calls come on one thread, the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/platform/draw_surface.h"
#include "engine/platform/input_sink.h"

namespace engine {

// Hands a piece of work to the thread that should run it (Engine::post).
using DeliverFn = std::function<void(std::function<void()>)>;

class AudioOutput;
class FileStorage;
class PlatformBackend;
class HttpClient;

// What a platform runs: the program, one frame at a time.
class Application {
public:
    virtual ~Application() = default;
    // Once, before the first frame. False: nothing runs and shutdown is not
    // called (the application keeps its own exit status).
    virtual bool init(PlatformBackend& platform) = 0;
    // One frame. Must return promptly: a browser calls it once per display
    // refresh, so nothing may wait, sleep or loop for input inside it.
    // Returns whether to go on.
    virtual bool frame() = 0;
    // The game went out of sight: no frame runs until resume, and the time
    // away is no game time. The application holds its sound and writes what
    // must survive the process being dropped meanwhile. Only between init
    // and shutdown, between two frames; each suspend is followed by one
    // resume or by shutdown.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Once, after the last frame, when init returned true.
    virtual void shutdown() = 0;
};

// One backend per target: the fixed list below is all a backend provides.
// (Named apart from scene components, which may well be called Platform.)
class PlatformBackend {
public:
    virtual ~PlatformBackend() = default;

    // Runs `app` (init, frames until one returns false or the user closes the
    // window, shutdown) and returns when it has shut down. A browser backend
    // may return early and go on calling frames from its callback.
    virtual void run(Application& app) = 0;

    // True when frames advance by a fixed time and nothing is shown or heard.
    virtual bool headless() const = 0;

    // Clock: seconds of real time since the previous call (unused when headless).
    virtual double elapsedSeconds() = 0;

    // Input: hands the device events since the last call to `sink`, in
    // order, then this frame's pointer (a Pointer or PointerGone event).
    // Called once per frame, in the engine's input step.
    virtual void pumpEvents(InputSink& sink) = 0;

    // Sound device: the output the mixer writes to. Never null; an output
    // whose open() fails makes the engine run on without sound.
    virtual std::unique_ptr<AudioOutput> makeAudioOutput() = 0;

    // Files and the data folder (settings, later caches). Lives as long as
    // the platform.
    virtual FileStorage& storage() = 0;

    // Links: hands an http or https address (already checked by
    // Engine::openLink) to the system's handler; one error line when that
    // fails.
    virtual Status openLink(std::string_view url) = 0;

    // Drawing: what the engine draws on once per frame (after animation,
    // before removals); null when nothing is drawn. Lives as long as the
    // platform.
    virtual DrawSurface* surface() = 0;
    // The size the game lays its interface out for: the surface's, 0 x 0
    // without one.
    virtual SurfaceSize surfaceSize() const = 0;

    // Network: an asynchronous HTTP client whose answers go through
    // `deliver` (see net/http_client.h); libcurl on desktop, fetch in the
    // browser.
    virtual std::unique_ptr<HttpClient> makeHttpClient(DeliverFn deliver) = 0;
};

// No window, no sound device, no clock: the same engine code paths with a
// fixed frame time, for command-line runs and tests. Supports files (POSIX)
// and HTTP (libcurl), and accepts links without opening them. Tests derive from it to watch one
// service.
class HeadlessBackend : public PlatformBackend {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;

    void run(Application& app) override;
    bool headless() const override { return true; }
    double elapsedSeconds() override { return 0; }
    void pumpEvents(InputSink&) override {}
    std::unique_ptr<AudioOutput> makeAudioOutput() override;
    FileStorage& storage() override;
    Status openLink(std::string_view) override { return {}; }
    DrawSurface* surface() override { return nullptr; }
    SurfaceSize surfaceSize() const override { return {}; }
    std::unique_ptr<HttpClient> makeHttpClient(DeliverFn deliver) override;

private:
    std::unique_ptr<FileStorage> storage_;
};

}  // namespace engine
