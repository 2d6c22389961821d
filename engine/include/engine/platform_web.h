// The browser backend (emscripten): a WebGL 2 canvas, touch, mouse and
// keyboard from the page's events, real time from the browser's clock, the
// stored settings in the page's persistent store (IndexedDB), links opened in
// a new tab. Only built into the web build.
#pragma once

#include <functional>
#include <memory>

#include "engine/platform.h"

namespace engine {

// Folder of the stored settings in the browser: the page mounts its
// persistent store here and loads it before the game starts.
inline constexpr const char* kWebDataDir = "/save";

struct WebPlatformDesc {
    const char* canvas = "#canvas";  // CSS selector of the canvas element
};

class WebPlatform final : public Platform {
public:
    explicit WebPlatform(const WebPlatformDesc& desc = {});
    ~WebPlatform() override;

    bool headless() const override { return false; }
    void pollInput(Engine& engine) override;
    double elapsedSeconds() override;
    void draw(Engine& engine) override;
    bool openLink(std::string_view url, std::string& error) override;
    bool closeRequested() const override { return false; }

    // Hands `frame` to the browser: it runs once per displayed frame until it
    // returns false, then `finished` runs once. Returns at once; the page
    // keeps the program alive. While the page is hidden no frame runs, game
    // time and sound stand still and the stored settings are flushed.
    void runLoop(std::function<bool()> frame, std::function<void()> finished);

    // Window (canvas) size in device pixels.
    int width() const;
    int height() const;

    // Called by the browser: one displayed frame, and the page shown or hidden.
    void runOneFrame();
    void setHiddenFromPage(bool hidden);

    struct Events;  // what the page's callbacks collected since the last frame

private:
    // Syncs the persistent store when the settings file was written since the last sync.
    void syncIfWritten();

    std::unique_ptr<Events> events_;
};

}  // namespace engine
