// Scene files: template instances, references that must survive the copy into
// the live scene, and the one-line errors of fields.
#include "engine/core/scene_file.h"

#include <gtest/gtest.h>

#include "engine/core/file_storage.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"
#include "support.h"

namespace coretest {
namespace {

// Panel refers to Target, which comes later in the file, so names can be resolved only once the
// roots are known. The order matters to the test below, which takes Target as root 1. Gate and
// Hidden share one template, so a reference leaking from one instance to the other would be seen.
constexpr std::string_view kRefScene = R"({ "name": "refs", "objects": [
  { "name": "Panel", "components": [ { "class": "Button", "onClick": [
      { "object": "Target", "class": "Animator", "operation": "SetTrigger", "argument": "pop" } ] } ] },
  { "name": "Target", "components": [ { "class": "Animator", "clips": {} } ] },
  { "name": "Gate", "template": "Probe", "position": [3, 0, 0] },
  { "name": "Hidden", "template": "Probe", "active": false, "tag": "Secret" }
] })";

TEST(CoreSceneFile, ReferenceAcrossRootsPointsAtTheLiveCopy) {
    Rig rig(kRefScene);
    // The engine keeps the objects read from the file beside the live ones made from them.
    const engine::SceneFile* file = rig.e().sceneFile();
    ASSERT_NE(file, nullptr);
    engine::GameObject& target = rig.object("Target");
    auto* button = rig.object("Panel").getComponent<engine::Button>();
    ASSERT_EQ(button->onClick.size(), 1u);
    EXPECT_EQ(button->onClick[0].object.get(), &target);
    // A handler copied without being redirected would still point at the file's own Target, which
    // has the same name but is not in the scene.
    EXPECT_NE(button->onClick[0].object.get(), file->roots[1].get());

    button->click();
    // The trace carries the id of the object that was acted on, so this shows the click reached
    // the live Target with the handler's argument.
    EXPECT_EQ(rig.traced("anim"), std::vector<std::string>{std::to_string(target.id()) + " pop"});
}

// Gate gives a name and a position and leaves the rest to the template, while Hidden also
// overrides the active state and the tag.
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
    // The expected point is the gate's (3, 0, 0) plus one unit up, which is where the child's
    // offset ends up after the template's rotation.
    EXPECT_NEAR(tipWorld.x, 3, 1e-5f);
    EXPECT_NEAR(tipWorld.y, 1, 1e-5f);
    EXPECT_NEAR(tipWorld.z, 0, 1e-5f);

    // The button inside the template reaches this instance's child, not the
    // template's or another instance's.
    auto* button = gate.getComponent<engine::Button>();
    ASSERT_EQ(button->onClick.size(), 1u);
    EXPECT_EQ(button->onClick[0].object.get(), tip);
    // The same check on the second instance rules out a reference that is right for one copy by
    // luck.
    engine::GameObject& hidden = rig.object("Hidden");
    EXPECT_EQ(hidden.getComponent<engine::Button>()->onClick[0].object.get(), hidden.findChild("Tip"));

    // Overrides of the instance.
    EXPECT_FALSE(hidden.activeSelf());
    EXPECT_EQ(hidden.tag(), "Secret");
    EXPECT_EQ(gate.tag(), "Untagged");

    // The click must change the clicked instance alone: after a frame its child has grown, while
    // the child of Hidden keeps its scale of 1.
    button->click();
    rig.frames(1);
    EXPECT_GT(tip->localScale().x, 1.0f);
    EXPECT_EQ(hidden.findChild("Tip")->localScale().x, 1.0f);
}

// Reading fields straight from text, with a registry of the engine's and the
// test classes over the test asset folder.
class CoreSceneFields : public ::testing::Test {
protected:
    // The asset store is built while the registry is still empty. The classes are added in the
    // body, which is in time because text is read only later, from the tests.
    CoreSceneFields() : assets(testAssetDir(), registry, engine::FileStorage::system()) {
        engine::registerEngineComponents(registry);
        registerTestComponents(registry);
    }
    // The error line, or "" when the text reads.
    std::string error(const std::string& components) {
        // The components under test go into A. B is there in each text with an Animator, so that a
        // handler in A has a valid target to name.
        const std::string text = R"({ "name": "s", "objects": [ { "name": "A", "components": [ )" + components +
                                 R"( ] }, { "name": "B", "components": [ { "class": "Animator", "clips": {} } ] } ] })";
        auto r = engine::parseSceneText(text, "scene: s.json", registry, assets);
        return r ? "" : r.error();
    }
    // Members are initialised in the order they are declared, so the registry has to stand before
    // the asset store that is given it.
    engine::Registry registry;
    engine::Assets assets;
};

// The whole error line is compared, which fixes the path from file to object, component and field
// as well as the reason.
TEST_F(CoreSceneFields, WholeNumberFieldsCheckKindAndRange) {
    struct Case {
        const char* value;
        const char* message;  // "" when the value is fine
    };
    // Both ends of the signed 32-bit range are accepted, and 2147483648, one past the top, is
    // refused. Values such as 1e20 have to be caught while still floating point, since converting
    // one that does not fit to an integer is undefined in C++.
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

// The largest float is about 3.4028e38, so 3.4e38 reads and -3.5e38 does not, although a double
// holds both.
TEST_F(CoreSceneFields, FloatAndVectorFieldsRefuseNumbersBeyondTheFloatRange) {
    struct Case {
        const char* component;
        const char* message;  // "" when the value is fine
    };
    // Items are counted from zero, so the 1e39 in the middle of the size is item 1. The negative
    // radius that reads without an error shows that the sign is no part of this check.
    const Case cases[] = {
        {R"({ "class": "SphereCollider", "radius": 3.4e38 })", ""},
        {R"({ "class": "SphereCollider", "radius": -3.4e38 })", ""},
        {R"({ "class": "SphereCollider", "radius": 1e300 })",
         "component 'SphereCollider': field 'radius': number out of range"},
        {R"({ "class": "SphereCollider", "radius": -3.5e38 })",
         "component 'SphereCollider': field 'radius': number out of range"},
        {R"({ "class": "BoxCollider", "size": [1, 1e39, 1] })",
         "component 'BoxCollider': field 'size': item 1: number out of range"},
        {R"({ "class": "Layout", "offset": [-1e300, 0] })",
         "component 'Layout': field 'offset': item 0: number out of range"},
        {R"({ "class": "Layout", "offset": [2, 3] })", ""},
    };
    for (const Case& c : cases) {
        const std::string want = *c.message ? std::string("scene: s.json: object 'A': ") + c.message : "";
        EXPECT_EQ(error(c.component), want) << c.component;
    }
    // The placement of an object reads the same way.
    auto r = engine::parseSceneText(R"({ "name": "s", "objects": [ { "name": "A", "position": [1e300, 0.5, 0] } ] })",
                                    "scene: s.json", registry, assets);
    // Reading the error makes sense only after a failure, so the test stops here otherwise. The
    // position belongs to the object itself, so the expected line names no component.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "scene: s.json: object 'A': field 'position': item 0: number out of range");
}

// Every reader of a scene walks its tree recursively: nesting beyond the
// limit is a bad file with its line, before anything walks it.
TEST_F(CoreSceneFields, NestingBeyondTheLimitIsRefusedWithItsLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // "" when the text reads
    };
    const auto children = [](int depth) {
        std::string text = R"({ "name": "s", "objects": [ )";
        for (int i = 0; i < depth; ++i) text += R"({ "name": "o", "children": [ )";
        text += R"({ "name": "leaf" })";
        for (int i = 0; i < depth; ++i) text += " ] }";
        return text + " ] }";
    };
    const auto arrays = [](int depth) {
        return "{ \"name\": \"s\",\n \"reactions\": " + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + " }";
    };
    // The count has to skip brackets inside strings. In the last case the length of 19 carries the
    // NUL, the 17th character, and two more into the string; built from the bare literal, it would
    // end before the NUL and read as good JSON.
    const Case cases[] = {
        {"children 40 deep", children(40), ""},
        {"children 9000 deep", children(9000),
         "scene: s.json: line 1: arrays and objects nested deeper than 100 levels"},
        {"reactions 200000 deep", arrays(200000),
         "scene: s.json: line 2: arrays and objects nested deeper than 100 levels"},
        {"brackets inside strings do not count",
         R"({ "name": "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "objects": [] })",
         ""},
        {"a NUL byte ends nothing early", std::string("{ \"name\": \"s\" }\n\0 junk", 19),
         "scene: s.json: line 2: a NUL byte, which no JSON text holds"},
    };
    for (const Case& c : cases) {
        // This names the case when a check fails, as the expected message alone may be empty.
        SCOPED_TRACE(c.what);
        auto r = engine::parseSceneText(c.text, "scene: s.json", registry, assets);
        const std::string got = r ? "" : r.error();
        EXPECT_EQ(got, c.message);
    }
}

// The cases fail one step further each time: no object, an unknown name, a component the target
// lacks, an operation the class lacks. The last leaves a required key out altogether. An argument
// is not in that required list.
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
        // The handler stands alone in the list, which is why the messages speak of item 0.
        const std::string got = error(std::string(R"({ "class": "Button", "onClick": [ )") + c.handler + " ] }");
        const std::string want =
            *c.message ? std::string("scene: s.json: object 'A': component 'Button': field 'onClick': ") + c.message
                       : "";
        EXPECT_EQ(got, want) << c.handler;
    }
}

}  // namespace
}  // namespace coretest
