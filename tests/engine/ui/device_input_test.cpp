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
        {"{ \"actions\": [ { \"name\": \"Nod\", \"focus\": \"sideways\", \"bindings\": [] } ] }",
         "action 'Nod': \"focus\" is \"up\", \"down\", \"left\", \"right\", \"press\" or \"stick\""},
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

// Keys and pads in a menu: a cross of buttons around a marked middle one, a
// button that takes no clicks between the middle and the top, one off to the
// lower right, a plain button outside the menu (as a run's HUD has), and a
// screen that covers everything with a marked button of its own.
const char* kMenuScene = R"({ "name": "menu", "objects": [
  { "name": "Hud", "components": [ { "class": "Layout", "offset": [-400, -800], "size": [150, 150] },
                                   { "class": "Button" } ] },
  { "name": "Menu", "components": [ { "class": "Layout", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0] } ],
    "children": [
    { "name": "Top", "components": [ { "class": "Layout", "offset": [0, -500], "size": [200, 150] }, { "class": "Button" } ] },
    { "name": "Locked", "components": [ { "class": "Layout", "offset": [0, -250], "size": [200, 100] },
                                        { "class": "Button", "interactable": false } ] },
    { "name": "Left", "components": [ { "class": "Layout", "offset": [-350, 0], "size": [200, 150] }, { "class": "Button" } ] },
    { "name": "Middle", "components": [ { "class": "Layout", "size": [200, 150] },
                                        { "class": "Button", "focusFirst": true } ] },
    { "name": "Right", "components": [ { "class": "Layout", "offset": [350, 0], "size": [200, 150] }, { "class": "Button" } ] },
    { "name": "Bottom", "components": [ { "class": "Layout", "offset": [0, 500], "size": [200, 150] }, { "class": "Button" } ] },
    { "name": "Aside", "components": [ { "class": "Layout", "offset": [250, 600], "size": [150, 150] }, { "class": "Button" } ] }
  ] },
  { "name": "Cover", "active": false,
    "components": [ { "class": "Layout", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0] },
                    { "class": "Button", "interactable": false } ],
    "children": [
    { "name": "Close", "components": [ { "class": "Layout", "offset": [0, 700], "size": [300, 150] },
                                       { "class": "Button", "focusFirst": true } ] } ] } ] })";

class MenuFocusTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        platform = &devices_;
        start(kMenuScene, [](engine::Registry&) {});
        const engine::Status loaded = engine->loadInputConfig(std::filesystem::path(ZIGZAG_ASSET_DIR) / "input.json");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        for (const char* name : {"Hud", "Top", "Left", "Middle", "Right", "Bottom", "Aside", "Close"})
            button(name).listeners.push_back([this, name] { clicked.push_back(name); });
        frameWith({});
    }
    engine::Button& button(const char* name) {
        return *engine->scene().findObject(name)->getComponent<engine::Button>();
    }
    void frameWith(std::vector<DeviceEvent> events) {
        devices_.next = std::move(events);
        engine->runFrame();
    }
    // A control pressed in one frame and let go in the next.
    void push(const char* control) {
        frameWith({DeviceEvent::press(control)});
        pressTapped = engine->input().anyDown();
        frameWith({DeviceEvent::release(control)});
    }
    // The one button that holds the focus ("" for none; "many" when several do).
    std::string focused() {
        std::string found;
        for (const char* name : {"Hud", "Top", "Locked", "Left", "Middle", "Right", "Bottom", "Aside", "Close"}) {
            const engine::GameObject* o = engine->scene().findObject(name);
            if (!o || !o->getComponent<engine::Button>()->focused) continue;
            found = found.empty() ? name : "many";
        }
        return found;
    }

    // The one button with the focus drawn around it, as focused() reads.
    std::string ringed() {
        std::string found;
        for (const char* name : {"Hud", "Top", "Locked", "Left", "Middle", "Right", "Bottom", "Aside", "Close"}) {
            const engine::GameObject* o = engine->scene().findObject(name);
            if (!o || !o->getComponent<engine::Button>()->focusShown) continue;
            found = found.empty() ? name : "many";
        }
        return found;
    }

    ScriptedDevices devices_;
    std::vector<std::string> clicked;
    bool pressTapped = false;
};

TEST_F(MenuFocusTest, TheMarkedButtonHasTheFocusAndArrowsAndThePadMoveItToTheNearestThatWay) {
    EXPECT_EQ(focused(), "Middle");
    struct Step {
        const char* control;
        const char* focus;  // after the push
    };
    const Step steps[] = {
        {"<Keyboard>/right", "Right"},    // straight ahead, before Aside, which is nearer along the way
        {"<Keyboard>/right", "Right"},    // nothing further that way: it stays
        {"<Keyboard>/down", "Aside"},     // the nearer one below, off to the side of Bottom
        {"<Keyboard>/left", "Bottom"},
        {"<Keyboard>/up", "Middle"},
        {"<Keyboard>/up", "Top"},         // over the button that takes no clicks
        {"<Gamepad>/dpadDown", "Middle"},
        {"<Gamepad>/dpadLeft", "Left"},
        {"<Gamepad>/dpadRight", "Middle"},
        {"<Gamepad>/dpadUp", "Top"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.control);
        push(s.control);
        EXPECT_EQ(focused(), s.focus);
        EXPECT_FALSE(pressTapped) << "a move of the focus is no tap";
    }
    EXPECT_TRUE(clicked.empty());
}

TEST_F(MenuFocusTest, EnterSpaceAndThePadsSouthButtonClickTheFocusedButtonAndAreNoTap) {
    for (const char* control : {"<Keyboard>/enter", "<Keyboard>/space", "<Gamepad>/buttonSouth"}) {
        SCOPED_TRACE(control);
        clicked.clear();
        push(control);
        EXPECT_EQ(clicked, std::vector<std::string>{"Middle"});
        EXPECT_FALSE(pressTapped);
    }
    push("<Keyboard>/down");
    push("<Keyboard>/enter");
    EXPECT_EQ(clicked.back(), "Bottom");
}

TEST_F(MenuFocusTest, TheStickMovesTheFocusOnceAPush) {
    const char* stick = "<Gamepad>/leftStick";
    frameWith({DeviceEvent::stick(stick, 0.9f, 0.1f)});
    EXPECT_EQ(focused(), "Right");
    frameWith({DeviceEvent::stick(stick, 0.4f, 0)});  // held out, less far
    frameWith({});
    EXPECT_EQ(focused(), "Right") << "a held stick moves once";
    frameWith({DeviceEvent::stick(stick, 0.1f, 0)});  // back near the middle
    frameWith({DeviceEvent::stick(stick, -0.2f, -0.8f)});  // down (up is positive)
    EXPECT_EQ(focused(), "Aside");
    frameWith({DeviceEvent::stick(stick, 0, 0)});
    frameWith({DeviceEvent::stick(stick, -1, 0)});
    EXPECT_EQ(focused(), "Bottom");
    EXPECT_TRUE(clicked.empty());
}

TEST_F(MenuFocusTest, AScreenOverTheMenuTakesTheFocusAndGivesItBackWhenItCloses) {
    push("<Keyboard>/left");
    ASSERT_EQ(focused(), "Left");
    engine::GameObject& cover = *engine->scene().findObject("Cover");
    cover.setActive(true);
    button("Close").listeners.push_back([&] { cover.setActive(false); });
    frameWith({});
    EXPECT_EQ(focused(), "Close") << "the covered menu's buttons cannot be pressed";
    push("<Keyboard>/up");
    EXPECT_EQ(focused(), "Close") << "nothing else on the cover can be pressed";
    push("<Keyboard>/enter");
    EXPECT_EQ(clicked, std::vector<std::string>{"Close"});
    frameWith({});
    EXPECT_EQ(focused(), "Middle") << "the focus goes back to the menu's marked button";
}

// While nobody uses keys the focus still follows the screens, undrawn; the
// first key draws it where it is, and a touch or a click takes the drawing
// away again without moving it.
TEST_F(MenuFocusTest, TheFocusFollowsTheScreensUndrawnUntilAKeyIsUsed) {
    EXPECT_EQ(focused(), "Middle");
    EXPECT_EQ(ringed(), "");
    engine::GameObject& cover = *engine->scene().findObject("Cover");
    cover.setActive(true);
    frameWith({});
    EXPECT_EQ(focused(), "Close") << "the cover took the focus";
    cover.setActive(false);
    frameWith({});
    EXPECT_EQ(focused(), "Middle");
    engine->destroy(*engine->scene().findObject("Middle"));
    frameWith({});  // removed at the end of this frame
    frameWith({});
    EXPECT_EQ(focused(), "") << "no marked button left";
    push("<Keyboard>/up");
    EXPECT_TRUE(pressTapped) << "without a marked button an arrow is a key and a tap again";
    EXPECT_EQ(ringed(), "");
}

TEST_F(MenuFocusTest, AKeyOrAPadDrawsTheFocusAndATouchOrAClickHidesIt) {
    struct Step {
        std::vector<DeviceEvent> events;
        const char* ring;   // drawn around
        const char* focus;  // held by
    };
    const Step steps[] = {
        {{DeviceEvent::press("<Keyboard>/a")}, "Middle", "Middle"},
        {{}, "Middle", "Middle"},
        {{DeviceEvent::press("<Touchscreen>/press")}, "", "Middle"},
        {{DeviceEvent::stick("<Gamepad>/leftStick", 0.9f, 0)}, "Right", "Right"},
        {{DeviceEvent::pointer(10, 10, 540, 960), DeviceEvent::press("<Mouse>/leftButton")}, "", "Right"},
        {{DeviceEvent::press("<Gamepad>/buttonEast")}, "Right", "Right"},
        {{DeviceEvent::press("<Mouse>/rightButton")}, "", "Right"},
    };
    for (const Step& s : steps) {
        frameWith(s.events);
        EXPECT_EQ(ringed(), s.ring);
        EXPECT_EQ(focused(), s.focus);
        frameWith({DeviceEvent::release("<Keyboard>/a"), DeviceEvent::release("<Touchscreen>/press"),
                   DeviceEvent::release("<Mouse>/leftButton"), DeviceEvent::release("<Gamepad>/buttonEast"),
                   DeviceEvent::release("<Mouse>/rightButton"), DeviceEvent::pointerGone()});
    }
    EXPECT_TRUE(clicked.empty());
}

// A screen without a marked button (a run's HUD) holds no focus: every key
// and pad button does what it did, a key and a tap.
TEST_F(MenuFocusTest, WithoutAMarkedButtonShownKeysStayKeysAndTaps) {
    engine->scene().findObject("Menu")->setActive(false);
    frameWith({});
    EXPECT_EQ(focused(), "");
    struct Case {
        const char* control;
        const char* key;  // or null for a tap alone
    };
    const Case cases[] = {{"<Keyboard>/enter", "enter"}, {"<Keyboard>/space", "space"},
                          {"<Keyboard>/left", "left"},   {"<Keyboard>/up", "up"},
                          {"<Gamepad>/buttonSouth", nullptr}, {"<Gamepad>/dpadDown", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        frameWith({DeviceEvent::press(c.control)});
        EXPECT_TRUE(engine->input().anyDown());
        if (c.key) {
            EXPECT_TRUE(engine->input().keyDown(c.key));
        }
        frameWith({DeviceEvent::release(c.control)});
    }
    frameWith({DeviceEvent::stick("<Gamepad>/leftStick", 1, 0)});
    EXPECT_EQ(focused(), "");
    EXPECT_TRUE(clicked.empty()) << "nothing was clicked, not even the shown button";
}

}  // namespace
