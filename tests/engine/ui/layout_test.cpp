/*
 * Checks the geometry and hit search of the user interface, first as plain arithmetic and then on
 * a loaded scene. The arithmetic tests feed a window size through layoutScale, canvasRect and
 * placeInParent and compare the resulting rectangle with hand-worked numbers. The scene tests load
 * kMenu for each test, then ask for an object's rectangle, the button under a point, or the
 * buttons in drawing order. Points, rectangles and window sizes share the same pixel units, and
 * the last button drawn at a point is the one hit.
 */
#include "engine/ui/layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/widgets.h"
#include "support/scene_fixture.h"

namespace {

using engine::Layout;
using engine::ScreenRect;

// Builds a Layout from its four geometric values; whatever else a Layout holds keeps its default.
// The arguments are positional and all of one type, so a swapped pair would still compile.
Layout layout(engine::Vec2 anchorMin, engine::Vec2 anchorMax, engine::Vec2 offset, engine::Vec2 size) {
    Layout l;
    l.anchorMin = anchorMin;
    l.anchorMax = anchorMax;
    l.offset = offset;
    l.size = size;
    return l;
}

void expectRect(const ScreenRect& r, const ScreenRect& e) {
    EXPECT_FLOAT_EQ(r.x, e.x);
    EXPECT_FLOAT_EQ(r.y, e.y);
    EXPECT_FLOAT_EQ(r.width, e.width);
    EXPECT_FLOAT_EQ(r.height, e.height);
}

TEST(LayoutMaths, ScaleKeepsTheWholeReferenceAreaVisible) {
    struct Case {
        float w, h, scale;
    };
    // The scale is the smaller of w / 1080 and h / 1920. For 1920x1080 that is min(1.78, 0.5625) =
    // 0.5625, and for 1080x2400 it is min(1, 1.25) = 1. A zero or negative side gives 0.
    const Case cases[] = {
        {1080, 1920, 1.0f},    {540, 960, 0.5f}, {1080, 2400, 1.0f},  // taller phone: width decides
        {1920, 1080, 0.5625f},                                        // landscape window: height decides
        {0, 1920, 0.0f},                                              // minimised
        {1080, -5, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_FLOAT_EQ(engine::layoutScale(c.w, c.h), c.scale);
    }
}

TEST(LayoutMaths, PlacesWidgetsForSeveralWindowSizes) {
    const Layout centred = layout({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 180});
    const Layout bottom = layout({0.5f, 1}, {0.5f, 1}, {0, -200}, {600, 180});
    const Layout topBar = layout({0, 0}, {1, 0.1f}, {0, 0}, {-40, 0});
    struct Case {
        const char* name;
        const Layout& l;
        float w, h;
        ScreenRect expected;
    };
    // Anchors are fractions of the parent, while offset and size are scaled, and the offset moves
    // the centre. "bottom" at 1080x1920 has its centre at y = 1920 - 200 = 1720, so its top is
    // 1720 - 90 = 1630. "topBar" in landscape spans 1920 and adds -40 * 0.5625 = -22.5, giving a
    // width of 1897.5 and a left margin of 11.25.
    const Case cases[] = {
        {"centred, reference size", centred, 1080, 1920, {240, 870, 600, 180}},
        {"centred, half size", centred, 540, 960, {120, 435, 300, 90}},
        {"centred, landscape", centred, 1920, 1080, {791.25f, 489.375f, 337.5f, 101.25f}},
        {"bottom, reference size", bottom, 1080, 1920, {240, 1630, 600, 180}},
        {"bottom, taller phone keeps to the bottom edge", bottom, 1080, 2400, {240, 2110, 600, 180}},
        {"bottom, half size", bottom, 540, 960, {120, 815, 300, 90}},
        {"stretched bar with margins, reference size", topBar, 1080, 1920, {20, 0, 1040, 192}},
        {"stretched bar with margins, half size", topBar, 540, 960, {10, 0, 520, 96}},
        {"stretched bar, landscape spans the window", topBar, 1920, 1080, {11.25f, 0, 1897.5f, 108}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float scale = engine::layoutScale(c.w, c.h);
        expectRect(engine::placeInParent(c.l, engine::canvasRect(c.w, c.h), scale), c.expected);
    }
}

TEST(LayoutMaths, NegativeSpanNeverGivesANegativeSize) {
    // The anchors span a fifth of the parent, 216 by 384 pixels, so adding -5000 would go far
    // below zero on both axes.
    const Layout squeezed = layout({0.4f, 0.4f}, {0.6f, 0.6f}, {0, 0}, {-5000, -5000});
    const ScreenRect r = engine::placeInParent(squeezed, engine::canvasRect(1080, 1920), 1.0f);
    EXPECT_EQ(r.width, 0.0f);
    EXPECT_EQ(r.height, 0.0f);
    // Even the rectangle's own corner is outside: the left edge counts as inside and the right
    // edge does not, so a zero width leaves nothing between them.
    EXPECT_FALSE(r.contains(r.x, r.y)) << "an empty rectangle holds no point";
}

// A menu: a panel in the top-left quarter holding two overlapping buttons,
// a pass-through group without a Layout, and a hidden button on top of all.
const char* kMenu = R"({ "name": "menu", "objects": [
  { "name": "Canvas", "children": [
    { "name": "Panel", "components": [ { "class": "Layout", "anchorMin": [0, 0], "anchorMax": [0.5, 0.5], "size": [0, 0] } ],
      "children": [
        { "name": "Low", "components": [ { "class": "Layout", "anchorMin": [1, 1], "anchorMax": [1, 1],
                                            "offset": [-50, -50], "size": [100, 100] }, { "class": "Button" } ] },
        { "name": "Group", "children": [
          { "name": "High", "components": [ { "class": "Layout", "anchorMin": [1, 1], "anchorMax": [1, 1],
                                               "offset": [-25, -25], "size": [50, 50] },
                                             { "class": "Button", "interactable": false } ] } ] } ] },
    { "name": "NoLayout", "components": [ { "class": "Button" } ] },
    { "name": "Hidden", "active": false, "components": [ { "class": "Layout", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                                            "size": [0, 0] }, { "class": "Button" } ] } ] } ] })";

class HitTest : public SceneFixture {
protected:
    void SetUp() override {
        // The override replaces the base version, so it must be called here, before the scene is
        // started.
        SceneFixture::SetUp();
        // The callback is empty because the menu uses only Layout and Button, and this test
        // registers no class of its own.
        start(kMenu, [](engine::Registry&) {});
    }
    // The name must exist in the scene, since the result is dereferenced unchecked. Switched-off
    // objects are found too, which the tests need to switch "Hidden" on.
    engine::GameObject& object(const char* name) { return *engine->scene().findObject(name); }
    std::string hit(float x, float y, float w, float h) {
        engine::Button* b = engine::widgetAt(engine->scene(), x, y, w, h);
        // A miss comes back as a null pointer and becomes "none", so no button's object may have
        // that name.
        return b ? b->gameObject().name() : "none";
    }
    // The shown buttons' objects in drawing order, at the reference size.
    std::vector<std::string> shown() {
        std::vector<engine::ShownButton> buttons;
        engine::shownButtons(engine->scene(), 1080, 1920, buttons);
        std::vector<std::string> names;
        for (const engine::ShownButton& b : buttons) names.push_back(b.button->gameObject().name());
        return names;
    }
    // Adds a component of a registered class to `object` as the game does at run time.
    template <class T>
    T& add(engine::GameObject& object, const char* className) {
        // The cast is unchecked: className must be registered and must name the class T.
        return static_cast<T&>(object.addComponent(engine->registry().find(className)->create()));
    }
    // A loose object with a Layout over the whole parent and a button.
    std::unique_ptr<engine::GameObject> coverButton(const char* name) {
        auto o = std::make_unique<engine::GameObject>(name);
        engine::Layout& l = static_cast<engine::Layout&>(o->addComponent(engine->registry().find("Layout")->create()));
        // With anchors over the full span, a size of zero adds nothing, so the button covers
        // exactly its parent.
        l.anchorMin = {0, 0}, l.anchorMax = {1, 1}, l.size = {0, 0};
        o->addComponent(engine->registry().find("Button")->create());
        return o;
    }
    using Names = std::vector<std::string>;
};

TEST_F(HitTest, NestedRectanglesFollowTheWindow) {
    struct Case {
        const char* object;
        float w, h;
        ScreenRect expected;
    };
    // Panel is 540x960, so Low's centre is (540 - 50, 960 - 50) = (490, 910) and its corner (440,
    // 860). High hangs from Group, which has no Layout, and is therefore placed against Panel:
    // centre (515, 935), corner (490, 910).
    const Case cases[] = {
        {"Panel", 1080, 1920, {0, 0, 540, 960}}, {"Low", 1080, 1920, {440, 860, 100, 100}},
        {"Low", 540, 960, {220, 430, 50, 50}},   {"High", 1080, 1920, {490, 910, 50, 50}},
        {"High", 540, 960, {245, 455, 25, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        auto r = engine::screenRect(object(c.object), c.w, c.h);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(r.has_value());
        expectRect(*r, c.expected);
    }
    EXPECT_FALSE(engine::screenRect(object("NoLayout"), 1080, 1920).has_value());
    // Low has a Layout, but an empty window still yields no rectangle.
    EXPECT_FALSE(engine::screenRect(object("Low"), 0, 0).has_value());
}

TEST_F(HitTest, TopmostActiveButtonWins) {
    struct Case {
        const char* name;
        float x, y, w, h;
        const char* expected;
    };
    const Case cases[] = {
        {"only the lower button", 445, 865, 1080, 1920, "Low"},
        {"overlap: the later one is on top, even if it takes no clicks", 500, 920, 1080, 1920, "High"},
        {"right edge is outside", 540, 920, 1080, 1920, "none"},
        {"left edge is inside", 440, 900, 1080, 1920, "Low"},
        {"half-size window", 222, 432, 540, 960, "Low"},
        {"the same point misses at full size", 222, 432, 1080, 1920, "none"},
        {"outside every button; the hidden one covers all", 900, 1800, 1080, 1920, "none"},
        {"empty window", 445, 865, 0, 0, "none"},
    };
    // At full size Low covers x 440 to 540 and y 860 to 960, and High covers its lower right
    // quarter from (490, 910). Hence (500, 920) lies in both and (445, 865) only in Low.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hit(c.x, c.y, c.w, c.h), c.expected);
    }
}

TEST_F(HitTest, SwitchingObjectsChangesWhatIsHit) {
    object("Hidden").setActive(true);
    EXPECT_EQ(hit(445, 865, 1080, 1920), "Hidden") << "now on top of everything";
    object("Hidden").setActive(false);
    // Group holds only High, so the point (500, 920) falls through to Low, which also covers it.
    object("Group").setActive(false);
    EXPECT_EQ(hit(500, 920, 1080, 1920), "Low") << "a switched-off parent hides its button";
    object("Panel").setActive(false);
    EXPECT_EQ(hit(445, 865, 1080, 1920), "none");
}

// Buttons that come in while the game runs are searched in the order they
// are drawn (depth first, file order), wherever in the tree they land.
TEST_F(HitTest, ButtonsAddedWhileRunningKeepTheDrawingOrder) {
    // Hidden is missing because it is inactive, and NoLayout because it has no rectangle. The
    // extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(shown(), (Names{"Low", "High"}));
    // Panel is drawn before its children: Low stays on top of it.
    add<engine::Button>(object("Panel"), "Button");
    EXPECT_EQ(shown(), (Names{"Panel", "Low", "High"}));
    EXPECT_EQ(hit(445, 865, 1080, 1920), "Low");
    // This point is inside Panel but left of and above Low.
    EXPECT_EQ(hit(100, 100, 1080, 1920), "Panel");

    // A tree put under Panel comes after Panel's own children, before Hidden.
    engine->scene().adopt(coverButton("Late"), &object("Panel"));
    // Hidden is switched on after Late arrived and is still drawn later: the place in the tree
    // decides, not the time of the change.
    object("Hidden").setActive(true);
    EXPECT_EQ(shown(), (Names{"Panel", "Low", "High", "Late", "Hidden"}));
    EXPECT_EQ(hit(445, 865, 1080, 1920), "Hidden");
    // A new root is drawn last.
    engine->scene().adopt(coverButton("Top"));
    EXPECT_EQ(hit(445, 865, 1080, 1920), "Top");

    // Removed ones leave the search at the end of the frame.
    engine->destroy(object("Top"));
    engine->destroy(object("Hidden"));
    // Destruction takes effect only when a frame runs, so the search is checked after one.
    frames(1);
    EXPECT_EQ(shown(), (Names{"Panel", "Low", "High", "Late"}));
    // Late fills Panel and comes after Low, so it now takes the point that Low had at the start.
    EXPECT_EQ(hit(445, 865, 1080, 1920), "Late");
}

}  // namespace
