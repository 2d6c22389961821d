// The browser backend (emscripten): see src/platform/web/web_backend.cpp for
// what it supports and lacks. Only in the web build.
#pragma once

#include <memory>

#include "engine/platform/platform.h"

namespace engine {

struct WebBackendDesc {
    const char* canvas = "#canvas";  // CSS selector of the canvas element
    // The sound's AudioWorklet module as the page serves it (the engine's
    // drivers/webaudio/mix_player.worklet.js), relative to the page.
    const char* audioWorklet = "audio-worklet.js";
};

class WebBackend final : public PlatformBackend {
public:
    explicit WebBackend(const WebBackendDesc& desc = {});
    ~WebBackend() override;

    // Calls init at once, then hands the frames to the browser (one per
    // displayed frame) and returns; shutdown runs after the last frame.
    // `app` and the backend must live until then (the page keeps the program
    // alive after main returns).
    void run(Application& app) override;
    bool headless() const override { return false; }
    double elapsedSeconds() override;
    void pumpEvents(InputSink& sink) override;
    std::unique_ptr<AudioOutput> makeAudioOutput() override;
    FileStorage& storage() override;
    Status openLink(std::string_view url) override;
    DrawSurface* surface() override;
    SurfaceSize surfaceSize() const override;
    std::unique_ptr<HttpClient> makeHttpClient(DeliverFn deliver) override;

    // Called by the browser: one displayed frame, and the page shown or hidden.
    void runOneFrame();
    void setHiddenFromPage(bool hidden);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace engine
