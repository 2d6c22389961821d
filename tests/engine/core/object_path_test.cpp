#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace {

using engine::GameObject;

GameObject& child(GameObject& parent, const char* name) { return parent.addChild(std::make_unique<GameObject>(name)); }

// Canvas/HUD/Amount, Canvas/Menu/Amount, Other/HUD/Label, HUD (a root).
TEST(ObjectPathTest, OnePathRuleForEverySceneReader) {
    std::vector<std::unique_ptr<GameObject>> roots;
    roots.push_back(std::make_unique<GameObject>("Canvas"));
    roots.push_back(std::make_unique<GameObject>("Other"));
    roots.push_back(std::make_unique<GameObject>("HUD"));
    GameObject& hud = child(*roots[0], "HUD");
    GameObject& hudAmount = child(hud, "Amount");
    GameObject& menuAmount = child(child(*roots[0], "Menu"), "Amount");
    GameObject& label = child(child(*roots[1], "HUD"), "Label");

    struct Case {
        const char* path;
        const GameObject* expected;
    };
    const Case cases[] = {
        {"Amount", &hudAmount},             // the first of its name, depth first
        {"HUD", &hud},                      // a nested one before a later root
        {"Menu/Amount", &menuAmount},       // the head need not be a root
        {"HUD/Label", &label},              // the first head that has the rest
        {"Canvas/HUD/Amount", &hudAmount},  // from a root
        {"HUD/Nothing", nullptr},
        {"Nobody", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(engine::findByPath(roots, c.path), c.expected);
    }
}

}  // namespace
