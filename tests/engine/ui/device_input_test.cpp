// Device input through the input configuration: which control gives a key or
// a tap, presses at the pointer on and off button widgets, short clicks, and
// the buttons' hover and pressed looks.
#include "engine/ui/device_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/input/device_controls.h"
#include "engine/ui/widgets.h"
#include "support/scene_fixture.h"

namespace {

// A headless platform whose device events are whatever the test sets up for
// the next frame.
class ScriptedDevices final : public engine::HeadlessBackend {
public:
    std::vector<engine::DeviceEvent> next;
    void pumpEvents(engine::InputSink& sink) override {
        for (const engine::DeviceEvent& e : next) sink.onDeviceEvent(e);
        next.clear();
    }
};

using engine::DeviceEvent;

// One button in the middle of the reference canvas (1080x1920), 400x200.
const char* kScene = R"({ "name": "menu", "objects": [
  { "name": "Play", "components": [ { "class": "Layout", "size": [400, 200] }, { "class": "Button" } ] },
  { "name": "Locked", "components": [ { "class": "Layout", "offset": [0, 600], "size": [400, 200] },
                                      { "class": "Button", "interactable": false } ] } ] })";

class DeviceInputTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        platform = &devices_;
        start(kScene, [](engine::Registry&) {});
        const engine::Status loaded = engine->loadInputConfig(std::filesystem::path(ZIGZAG_ASSET_DIR) / "input.json");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        button("Play").listeners.push_back([this] { ++clicks; });
    }
    engine::Button& button(const char* name) {
        return *engine->scene().findObject(name)->getComponent<engine::Button>();
    }
    // Runs one frame with `events` as its device events; frame steps see the result.
    void frameWith(std::vector<DeviceEvent> events) {
        devices_.next = std::move(events);
        engine->runFrame();
    }
    // The pointer at window pixels of a 540x960 window (half the reference).
    static DeviceEvent pointAt(float x, float y) { return DeviceEvent::pointer(x, y, 540, 960); }

    ScriptedDevices devices_;  // outlives the engine: the fixture's TearDown drops it first
    int clicks = 0;
};

TEST_F(DeviceInputTest, ControlsGiveTheKeysAndTapsTheConfigurationNames) {
    struct Case {
        const char* control;
        const char* key;  // the key that goes down, or null
    };
    const Case cases[] = {
        {"<Keyboard>/space", "space"},
        {"<Keyboard>/escape", "escape"},
        {"<Keyboard>/a", "a"},
        {"<Keyboard>/up", "up"},
        {"<Gamepad>/start", "escape"},
        {"<Gamepad>/buttonSouth", nullptr},
        {"<Gamepad>/rightShoulder", nullptr},
        {"<Mouse>/leftButton", nullptr},
        {"<Touchscreen>/press", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        bool tapped = false, keyed = false, escaped = false;
        frameWith({DeviceEvent::pointerGone(), DeviceEvent::press(c.control)});
        tapped = engine->input().anyDown();
        keyed = c.key && engine->input().keyDown(c.key);
        escaped = engine->input().keyDown("escape");
        EXPECT_TRUE(tapped) << "every bound press taps";
        if (c.key) {
            EXPECT_TRUE(keyed);
        }
        if (!c.key || std::string(c.key) != "escape") {
            EXPECT_FALSE(escaped);
        }
        // Held on: no second press; let go: nothing.
        frameWith({});
        EXPECT_FALSE(engine->input().anyDown()) << "a held control presses once";
        frameWith({DeviceEvent::release(c.control)});
        EXPECT_FALSE(engine->input().anyDown());
    }
}

TEST_F(DeviceInputTest, AClickShorterThanAFrameStillCounts) {
    const char* mouse = "<Mouse>/leftButton";
    frameWith({pointAt(10, 10), DeviceEvent::press(mouse), DeviceEvent::release(mouse)});
    EXPECT_TRUE(engine->input().anyDown());
    frameWith({});
    EXPECT_FALSE(engine->input().anyDown());
}

TEST_F(DeviceInputTest, APressOnAButtonClicksItAndIsNoTap) {
    struct Case {
        const char* name;
        float x, y;
        int clicks;
        bool tap;
    };
    const Case cases[] = {
        {"centre of the play button", 270, 480, 1, false},
        {"inside its top-left corner", 170.5f, 430.5f, 1, false},
        {"just left of it", 169, 480, 0, true},
        {"on a button that takes no clicks", 270, 780, 0, false},
        {"far from any widget", 20, 900, 0, true},
    };
    const char* mouse = "<Mouse>/leftButton";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        frameWith({pointAt(c.x, c.y), DeviceEvent::press(mouse)});
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(engine->input().anyDown(), c.tap);
        frameWith({DeviceEvent::release(mouse)});
    }
}

TEST_F(DeviceInputTest, ButtonsLookHoveredAndPressedUnderThePointer) {
    const char* mouse = "<Mouse>/leftButton";
    engine::Button& play = button("Play");
    struct Step {
        const char* name;
        float x, y;
        int mouse;  // +1 press, -1 release, 0 leave as is
        bool hovered, pressed;
    };
    const Step steps[] = {
        {"pointer away", 20, 20, 0, false, false},
        {"pointer over it", 270, 480, 0, true, false},
        {"pressed on it", 270, 480, +1, true, true},
        {"held, moved off", 20, 20, 0, false, false},
        {"held, back on", 260, 470, 0, true, true},
        {"let go", 260, 470, -1, true, false},
        {"pressed elsewhere, dragged on", 20, 20, +1, false, false},
        {"dragged on", 270, 480, 0, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<DeviceEvent> events{pointAt(s.x, s.y)};
        if (s.mouse > 0) events.push_back(DeviceEvent::press(mouse));
        if (s.mouse < 0) events.push_back(DeviceEvent::release(mouse));
        frameWith(events);
        EXPECT_EQ(play.hovered, s.hovered);
        EXPECT_EQ(play.pressed, s.pressed);
    }
    frameWith({DeviceEvent::pointerGone()});
    EXPECT_FALSE(play.hovered) << "the pointer left the window";
    EXPECT_FALSE(button("Locked").hovered);
}

TEST_F(DeviceInputTest, BadConfigurationsAreOneLineNamingFileAndAction) {
    struct Case {
        const char* text;
        const char* error;  // after "input: FILE: "
    };
    const Case cases[] = {
        {"[]", "expected an object with a list of \"actions\""},
        {"{ \"actions\": [ { \"name\": \"Jump\" } ] }", "action 'Jump': expected a list of \"bindings\""},
        {"{ \"actions\": [ { \"name\": \"Hop\", \"bindings\": [ \"<Keyboard>/nope\" ] } ] }",
         "action 'Hop': unknown control '<Keyboard>/nope'"},
        {"{ \"actions\": [ { \"name\": \"Run\", \"press\": \"hop\", \"bindings\": [] } ] }",
         "action 'Run': \"press\" is \"pointer\", \"tap\" or \"key\""},
        {"{ \"actions\": [ { \"name\": \"Dash\", \"bindings\": [ { \"composite\": \"Nope\" } ] } ] }",
         "action 'Dash': unknown composite 'Nope'"},
        {"{ \"actions\": [ { \"name\": \"Point\", \"bindings\": [] } ] }", "action 'Point': named twice"},
        {"{ \"actions\": [ ", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile("bad_input.json", c.text);
        const auto file = root / "bad_input.json";
        const engine::Status loaded = engine->loadInputConfig(file);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), "input: " + file.string() + ": " + c.error);
    }
    EXPECT_EQ(err.str(), "") << "the failures are returned, not logged";
}

}  // namespace
