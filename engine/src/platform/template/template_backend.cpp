// The backend template: copy this file to src/platform/<target>/, rename the
// class, fill in every function, and add one line to engine/CMakeLists.txt:
//
//   zigzag_engine_module(platform_<target> SOURCES ${ZIGZAG_ENGINE_SRC}/platform/<target>/<target>_backend.cpp
//     DEPS engine_platform PRIVATE_DEPS <the drivers and system libraries it uses>)
//
// The program that runs on the target creates the backend and hands it the
// Application (PlatformBackend::run). This file is compiled with the engine
// but linked into nothing, so that it keeps up with the contract.
//
// Replace this paragraph with what the target supports and what it lacks
// (the window, drawing, device events, the clock, sound, files, links,
// suspending, HTTP), as the other backends' first lines do. A feature the
// target lacks does nothing, or logs one clear line, in its function below;
// game code never asks which backend it runs on.
//
// The fixed list of what a backend provides is PlatformBackend
// (engine/platform/platform.h):
//   run             the frame loop: init, frames, suspend/resume, shutdown
//   headless        whether frames advance by a fixed time with nothing shown
//   elapsedSeconds  the clock
//   pumpEvents      device events into the engine's InputSink (input_sink.h)
//   makeAudioOutput the sound device
//   storage         files and the data folder
//   openLink        web links
//   surface         what is drawn on (draw_surface.h), or null
//   surfaceSize     its size in pixels, 0 x 0 without one
//   makeHttpClient  HTTP requests whose answers come back on the main thread
// Shared operating-system pieces are in src/drivers/ (POSIX files, libcurl
// and fetch HTTP, OpenAL sound, reading GL pixels).
#include <memory>
#include <string_view>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/platform/platform.h"
#include "http_driver.h"
#include "posix_file_storage.h"

namespace engine {

class TemplateBackend final : public PlatformBackend, private DrawSurface {
public:
    // Init, then frames until one returns false or the user closes the
    // window, then shutdown. While the game is out of sight: app.suspend(),
    // no frames, app.resume() (the time away is no frame time).
    void run(Application& app) override {
        if (!app.init(*this)) return;
        while (app.frame()) {
        }
        app.shutdown();
    }

    bool headless() const override { return false; }

    // Seconds of real time since the previous call.
    double elapsedSeconds() override { return 0; }

    // The system's events since the last call, in order, as DeviceEvents:
    // Press and Release of the controls in input/device_controls.h, Stick
    // values, Close when the user closes the window; then the pointer
    // (Pointer in surface pixels, or PointerGone).
    void pumpEvents(InputSink& sink) override { sink.onDeviceEvent(DeviceEvent::pointerGone()); }

    // Never null: an output that cannot open lets the game run on silent.
    std::unique_ptr<AudioOutput> makeAudioOutput() override { return std::make_unique<NullAudioOutput>(); }

    FileStorage& storage() override { return storage_; }

    // The address is already checked (http or https); one line when the
    // system's handler fails.
    Status openLink(std::string_view) override { return Error{"links are not opened on this target"}; }

    // Null when the target draws nothing.
    DrawSurface* surface() override { return this; }
    SurfaceSize surfaceSize() const override { return size(); }

    std::unique_ptr<HttpClient> makeHttpClient(DeliverFn deliver) override {
        return makeDriverHttpClient(std::move(deliver));
    }

private:
    // The surface: make the GL context current and bind its framebuffer,
    // give its size in pixels, show a drawn frame, read pixels back before
    // showing (drivers/gles/framebuffer_pixels.h).
    bool makeCurrent() override { return false; }
    SurfaceSize size() const override { return {}; }
    void present() override {}
    void readPixels(std::vector<std::uint8_t>& rgba) override { rgba.clear(); }

    PosixFileStorage storage_;
};

}  // namespace engine
