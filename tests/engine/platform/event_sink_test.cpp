// The engine as the platform's input sink: what each kind of device event
// does in the input step, and the window's Close ending the run after the
// frame it came in.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/runtime/engine.h"
#include "support/scene_fixture.h"

namespace {

using engine::DeviceEvent;

// A headless platform that pumps whatever the test queued for the next frame.
class PumpingBackend final : public engine::HeadlessBackend {
public:
    std::vector<DeviceEvent> next;
    void pumpEvents(engine::InputSink& sink) override {
        for (const DeviceEvent& e : next) sink.onDeviceEvent(e);
        next.clear();
    }
};

class EventSinkTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        platform = &devices_;
        traceOn = true;
        start(R"({ "name": "empty", "objects": [] })", [](engine::Registry&) {});
        const engine::Status loaded = engine->loadInputConfig(std::filesystem::path(ZIGZAG_ASSET_DIR) / "input.json");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
    }
    void frameWith(std::vector<DeviceEvent> events) {
        devices_.next = std::move(events);
        engine->runFrame();
    }
    // The trace's lines of one kind, as "FRAME KIND".
    std::vector<std::string> linesOf(const std::string& kind) const {
        std::vector<std::string> found;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string frame, time, k;
            words >> frame >> time >> k;
            if (k == kind) found.push_back(frame + " " + k);
        }
        return found;
    }

    PumpingBackend devices_;  // outlives the engine: the fixture's TearDown drops it first
};

TEST_F(EventSinkTest, CloseEndsTheRunAtTheEndOfTheFrameItCameIn) {
    frameWith({});
    EXPECT_FALSE(engine->quitRequested());
    frameWith({DeviceEvent::close()});
    EXPECT_TRUE(engine->quitRequested());
    EXPECT_EQ(linesOf("quit"), (std::vector<std::string>{"1 quit"}));
    EXPECT_EQ(engine->frame(), 2) << "the frame the close came in runs to its end";
}

TEST_F(EventSinkTest, PointerEventsSetAndClearThePointer) {
    frameWith({DeviceEvent::pointer(12.5f, 30, 360, 640)});
    const engine::Input::Pointer* p = engine->input().pointer();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 12.5f);
    EXPECT_EQ(p->y, 30.0f);
    EXPECT_EQ(p->windowWidth, 360.0f);
    EXPECT_EQ(p->windowHeight, 640.0f);
    frameWith({});
    EXPECT_NE(engine->input().pointer(), nullptr) << "the pointer stays until the platform says otherwise";
    frameWith({DeviceEvent::pointerGone()});
    EXPECT_EQ(engine->input().pointer(), nullptr);
}

TEST_F(EventSinkTest, ControlsTheInputSystemLacksAreIgnored) {
    frameWith({DeviceEvent::press("<Keyboard>/nope"), DeviceEvent::stick("<Gamepad>/noStick", 1, 0),
               DeviceEvent::release("<Mouse>/noButton")});
    EXPECT_FALSE(engine->input().anyDown());
    frameWith({DeviceEvent::press("<Keyboard>/space")});
    EXPECT_TRUE(engine->input().anyDown()) << "a known control after them still counts";
    EXPECT_EQ(err.str(), "");
}

}  // namespace
