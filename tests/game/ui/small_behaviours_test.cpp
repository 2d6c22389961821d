/*
 * Tests two small components, a label that sets its text when created and a button that reloads
 * the scene, in tiny scenes written inline. Each test passes its objects to startScene, which
 * wraps them in a scene named "first" with the game's components registered, and then reads labels
 * and the trace log.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/scene_fixture.h"
#include "setup/game_setup.h"
#include "ui/ReloadScene.h"
#include "ui/SetText.h"
#include "shared/GameWorld.h"

namespace {

class SmallBehavioursTest : public SceneFixture {
protected:
    // Tracing is switched on before the start so that lines logged while the scene loads are
    // caught too. Components are registered and GameWorld is bound inside the callback, where the
    // new engine already exists.
    void startScene(const std::string& objects) {
        traceOn = true;
        start(R"({ "name": "first", "objects": [ )" + objects + " ] }",
              [this](engine::Registry& r) {
                  registerGameComponents(r);
                  GameWorld::Bind(*engine);
              });
    }
    std::string textOf(const std::string& name) {
        return engine->scene().findObject(name)->getComponent<engine::Text>()->text;
    }
};

TEST_F(SmallBehavioursTest, LabelShowsTheAndroidTextFromCreationOn) {
    struct Case {
        const char* fields;
        const char* shown;
    };
    // AndroidText alone decides the label and has a default of its own: without it the label reads
    // "Open Leaderboard", even when iOSText is given. The "scene text" of the Text component never
    // remains.
    const Case cases[] = {
        {"", "Open Leaderboard"},
        {R"(, "AndroidText": "Ranking")", "Ranking"},
        {R"(, "iOSText": "Scores on the other phone")", "Open Leaderboard"},
        {R"(, "iOSText": "A", "AndroidText": "B")", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        engine.reset();
        startScene(R"({ "name": "Label", "components": [ { "class": "Text", "text": "scene text" },
                                                            { "class": "SetText")" +
                   std::string(c.fields) + " } ] }");
        EXPECT_EQ(textOf("Label"), c.shown);
    }
    // Works on the scene of the last case, whose label reads "B". Changing the field afterwards
    // has no effect, even over three frames.
    engine->scene().findObject("Label")->getComponent<SetText>()->AndroidText = "later";
    frames(3);
    EXPECT_EQ(textOf("Label"), "B") << "set once, at creation";
}

TEST_F(SmallBehavioursTest, ReloadButtonLoadsTheFirstSceneAfresh) {
    startScene(R"({ "name": "Home", "components": [ { "class": "Button" }, { "class": "ReloadScene" } ] },
                  { "name": "Label", "components": [ { "class": "Text", "text": "fresh" } ] })");
    engine->scene().findObject("Label")->getComponent<engine::Text>()->text = "changed";
    // The id is copied out before the click, because the object itself is replaced by the reload.
    const auto homeId = engine->scene().findObject("Home")->id();
    engine->scene().findObject("Home")->getComponent<engine::Button>()->click();
    frames(1);
    EXPECT_EQ(traced("reload"), 1);
    EXPECT_EQ(traced("scene", "first"), 2) << "loaded at start and again by the click";
    EXPECT_EQ(textOf("Label"), "fresh");
    EXPECT_NE(engine->scene().findObject("Home")->id(), homeId) << "every object is new";

    // The new button works the same.
    engine->scene().findObject("Home")->getComponent<engine::Button>()->click();
    frames(1);
    EXPECT_EQ(traced("reload"), 2);
}

// No frame is run and no button clicked, so both components must report the missing widget while
// the scene starts, once each and with the object's name.
TEST_F(SmallBehavioursTest, MissingWidgetsAreReportedWithTheObject) {
    startScene(R"({ "name": "Bare", "components": [ { "class": "ReloadScene" }, { "class": "SetText" } ] })");
    EXPECT_EQ(traced("error", "ReloadScene: object 'Bare': no Button to listen to"), 1);
    EXPECT_EQ(traced("error", "SetText: object 'Bare': no Text to set"), 1);
}

}  // namespace
