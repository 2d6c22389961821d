// The platform behind the engine: window and input, the clock, drawing, links.
// One backend per file (platform_headless, later desktop and web).
#pragma once

#include <string>
#include <string_view>

namespace engine {

class Engine;

class Platform {
public:
    virtual ~Platform() = default;
    // True when frames advance by a fixed time and nothing is shown or heard.
    virtual bool headless() const = 0;
    // Collects input for this frame into engine.input() (and clicks buttons).
    virtual void pollInput(Engine& engine) = 0;
    // Seconds of real time since the previous call (unused when headless).
    virtual double elapsedSeconds() = 0;
    virtual void draw(Engine& engine) = 0;
    // Hands an http or https address to the system's handler; false and an
    // error line when that fails.
    virtual bool openLink(std::string_view url, std::string& error) = 0;
    // The user closed the window.
    virtual bool closeRequested() const = 0;
};

// No window, no sound device: the same loop and code paths with a fixed frame time.
class HeadlessPlatform final : public Platform {
public:
    bool headless() const override { return true; }
    void pollInput(Engine&) override {}
    double elapsedSeconds() override { return 0; }
    void draw(Engine&) override {}
    bool openLink(std::string_view, std::string&) override { return true; }
    bool closeRequested() const override { return false; }
};

}  // namespace engine
