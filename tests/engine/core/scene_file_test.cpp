// Scene files: template instances, references that must survive the copy into
// the live scene, and the one-line errors of fields.
#include "engine/core/scene_file.h"

#include <gtest/gtest.h>

#include "engine/ui/widgets.h"
#include "support.h"

namespace coretest {
namespace {

constexpr std::string_view kRefScene = R"({ "name": "refs", "objects": [
  { "name": "Panel", "components": [ { "class": "Button", "onClick": [
      { "object": "Target", "class": "Animator", "operation": "SetTrigger", "argument": "pop" } ] } ] },
  { "name": "Target", "components": [ { "class": "Animator", "clips": {} } ] },
  { "name": "Gate", "template": "Probe", "position": [3, 0, 0] },
  { "name": "Hidden", "template": "Probe", "active": false, "tag": "Secret" }
] })";

TEST(CoreSceneFile, ReferenceAcrossRootsPointsAtTheLiveCopy) {
    Rig rig(kRefScene);
    const engine::SceneFile* file = rig.e().sceneFile();
    ASSERT_NE(file, nullptr);
    engine::GameObject& target = rig.object("Target");
    auto* button = rig.object("Panel").getComponent<engine::Button>();
    ASSERT_EQ(button->onClick.size(), 1u);
    EXPECT_EQ(button->onClick[0].object.get(), &target);
    EXPECT_NE(button->onClick[0].object.get(), file->roots[1].get());

    button->click();
    EXPECT_EQ(rig.traced("anim"), std::vector<std::string>{std::to_string(target.id()) + " pop"});
}

TEST(CoreSceneFile, TemplateInstanceIsACopyPlacedAndNamedByTheScene) {
    Rig rig(kRefScene);
    engine::GameObject& gate = rig.object("Gate");
    EXPECT_EQ(gate.position(), (engine::Vec3{3, 0, 0}));
    ASSERT_NE(gate.getComponent<engine::Text>(), nullptr);
    EXPECT_EQ(gate.getComponent<engine::Text>()->text, "probe");
    engine::GameObject* tip = gate.findChild("Tip");
    ASSERT_NE(tip, nullptr);
    // The template's own rotation stays on the instance; the child follows it.
    const engine::Vec3 tipWorld = tip->position();
    EXPECT_NEAR(tipWorld.x, 3, 1e-5f);
    EXPECT_NEAR(tipWorld.y, 1, 1e-5f);
    EXPECT_NEAR(tipWorld.z, 0, 1e-5f);

    // The button inside the template reaches this instance's child, not the
    // template's or another instance's.
    auto* button = gate.getComponent<engine::Button>();
    ASSERT_EQ(button->onClick.size(), 1u);
    EXPECT_EQ(button->onClick[0].object.get(), tip);
    engine::GameObject& hidden = rig.object("Hidden");
    EXPECT_EQ(hidden.getComponent<engine::Button>()->onClick[0].object.get(), hidden.findChild("Tip"));

    // Overrides of the instance.
    EXPECT_FALSE(hidden.activeSelf());
    EXPECT_EQ(hidden.tag(), "Secret");
    EXPECT_EQ(gate.tag(), "Untagged");

    button->click();
    rig.frames(1);
    EXPECT_GT(tip->localScale().x, 1.0f);
    EXPECT_EQ(hidden.findChild("Tip")->localScale().x, 1.0f);
}

// Reading fields straight from text, with a registry of the engine's and the
// test classes over the test asset folder.
class CoreSceneFields : public ::testing::Test {
protected:
    CoreSceneFields() : assets(testAssetDir(), registry) {
        engine::registerEngineComponents(registry);
        registerTestComponents(registry);
    }
    // The error line, or "" when the text reads.
    std::string error(const std::string& components) {
        const std::string text = R"({ "name": "s", "objects": [ { "name": "A", "components": [ )" + components +
                                 R"( ] }, { "name": "B", "components": [ { "class": "Animator", "clips": {} } ] } ] })";
        auto r = engine::parseSceneText(text, "scene: s.json", registry, assets);
        if (auto* e = std::get_if<std::string>(&r)) return *e;
        return "";
    }
    engine::Registry registry;
    engine::Assets assets;
};

TEST_F(CoreSceneFields, WholeNumberFieldsCheckKindAndRange) {
    struct Case {
        const char* value;
        const char* message;  // "" when the value is fine
    };
    const Case cases[] = {
        {"3", ""},
        {"-2147483648", ""},
        {"2147483647", ""},
        {"2.5", "expected a whole number"},
        {"2147483648", "number out of range"},
        {"-3000000000", "number out of range"},
        {"1e20", "number out of range"},
        {"-1e300", "number out of range"},
        {"\"3\"", "expected a number"},
        {"true", "expected a number"},
    };
    for (const Case& c : cases) {
        const std::string got = error(std::string(R"({ "class": "Counter", "value": )") + c.value + " }");
        const std::string want =
            *c.message ? std::string("scene: s.json: object 'A': component 'Counter': field 'value': ") + c.message
                       : "";
        EXPECT_EQ(got, want) << c.value;
    }
}

TEST_F(CoreSceneFields, ButtonHandlersAreCheckedAgainstTheirTarget) {
    struct Case {
        const char* handler;
        const char* message;
    };
    const Case cases[] = {
        {R"({ "object": "B", "class": "Animator", "operation": "SetTrigger", "argument": "go" })", ""},
        {R"({ "object": null, "class": "Animator", "operation": "SetTrigger", "argument": "go" })",
         "item 0: a handler needs an object"},
        {R"({ "object": "Ghost", "class": "Animator", "operation": "SetTrigger", "argument": "go" })",
         "item 0: no object named 'Ghost' in this file"},
        {R"({ "object": "B", "class": "Text", "operation": "SetTrigger", "argument": "go" })",
         "item 0: object 'B' has no component 'Text'"},
        {R"({ "object": "B", "class": "Animator", "operation": "Fly" })",
         "item 0: class 'Animator' has no operation 'Fly'"},
        {R"({ "object": "B", "class": "Animator" })",
         "item 0: a handler needs \"object\", \"class\" and \"operation\""},
    };
    for (const Case& c : cases) {
        const std::string got = error(std::string(R"({ "class": "Button", "onClick": [ )") + c.handler + " ] }");
        const std::string want =
            *c.message ? std::string("scene: s.json: object 'A': component 'Button': field 'onClick': ") + c.message
                       : "";
        EXPECT_EQ(got, want) << c.handler;
    }
}

}  // namespace
}  // namespace coretest
