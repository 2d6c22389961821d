// When components get their steps: at scene load, every frame, when created
// from a template in the middle of a frame, and when switched off and on.
#include <gtest/gtest.h>

#include "support.h"

namespace coretest {
namespace {

using engine::GameObject;

// One fixed step per frame at this frame time.
constexpr double kDt = 0.02;

constexpr std::string_view kLifeScene = R"({ "name": "life", "objects": [
  { "name": "A", "components": [ { "class": "Recorder", "label": "a1" }, { "class": "Recorder", "label": "a2" } ],
    "children": [ { "name": "A1", "components": [ { "class": "Recorder", "label": "child" } ] } ] },
  { "name": "B", "components": [ { "class": "Recorder", "label": "b" } ] },
  { "name": "Off", "active": false, "components": [ { "class": "Recorder", "label": "off" } ],
    "children": [ { "name": "OffKid", "components": [ { "class": "Recorder", "label": "offkid" } ] } ] }
] })";

const std::vector<std::string> kOnLabels{"a1", "a2", "child", "b"};

// ":STEP@", the part of a log entry that names the step.
std::string stepNeedle(std::string_view step) {
    std::string needle(1, ':');
    needle += step;
    needle += '@';
    return needle;
}

std::ptrdiff_t lastIndexOf(std::string_view step) {
    const std::string needle = stepNeedle(step);
    std::ptrdiff_t last = -1;
    const auto& log = stepLog();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find(needle) != std::string::npos) last = static_cast<std::ptrdiff_t>(i);
    return last;
}

std::ptrdiff_t firstIndexOf(std::string_view step) {
    const std::string needle = stepNeedle(step);
    const auto& log = stepLog();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find(needle) != std::string::npos) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

TEST(CoreLifecycle, SceneLoadRunsAllCreationAndEnableBeforeAnyStartUp) {
    Rig rig(kLifeScene, kDt);
    for (const auto& l : kOnLabels) {
        EXPECT_TRUE(logged(l + ":onCreate@0")) << l;
        EXPECT_TRUE(logged(l + ":onEnable@0")) << l;
        EXPECT_TRUE(logged(l + ":start@0")) << l;
    }
    ASSERT_GE(firstIndexOf("start"), 0);
    EXPECT_LT(lastIndexOf("onCreate"), firstIndexOf("start"));
    EXPECT_LT(lastIndexOf("onEnable"), firstIndexOf("start"));
    // No frame has run yet, so no physics or frame step either.
    EXPECT_EQ(firstIndexOf("update"), -1);
    EXPECT_EQ(firstIndexOf("fixed"), -1);
    // The scene line comes once the load is complete.
    EXPECT_EQ(rig.traced("scene"), std::vector<std::string>{"life"});
}

TEST(CoreLifecycle, SwitchedOffObjectsAreCreatedButGetNoOtherStep) {
    Rig rig(kLifeScene, kDt);
    rig.frames(3);
    for (const std::string l : {"off", "offkid"}) {
        EXPECT_TRUE(logged(l + ":onCreate@0")) << l;
        for (const auto& entry : stepLog()) {
            if (entry.rfind(l + ":", 0) != 0) continue;
            EXPECT_EQ(entry, l + ":onCreate@0") << "a switched-off object got a step";
        }
    }
}

TEST(CoreLifecycle, EveryFrameRunsPhysicsStepsBeforeFrameSteps) {
    Rig rig(kLifeScene, kDt);
    const std::size_t loadEntries = stepLog().size();
    rig.frames(3);
    for (int f = 0; f < 3; ++f) {
        for (const auto& l : kOnLabels) {
            const auto fixed = logIndex(l + ":fixed@" + std::to_string(f));
            const auto update = logIndex(l + ":update@" + std::to_string(f));
            ASSERT_GE(fixed, 0) << l << " frame " << f;
            ASSERT_GE(update, 0) << l << " frame " << f;
            EXPECT_LT(fixed, update);
            EXPECT_GE(fixed, static_cast<std::ptrdiff_t>(loadEntries));
        }
    }
    // Nothing started twice.
    for (const auto& l : kOnLabels) EXPECT_FALSE(logged(l + ":start@1")) << l;
}

TEST(CoreLifecycle, SwitchingOnRunsEnableNowAndStartUpBeforeTheFirstFrameStep) {
    Rig rig(kLifeScene, kDt);
    rig.frames(3);
    GameObject& off = rig.object("Off");
    off.setActive(true);
    // Enable at once, for the object and its child whose own switch is on.
    const auto enable = logIndex("off:onEnable@3");
    ASSERT_GE(enable, 0);
    EXPECT_TRUE(logged("offkid:onEnable@3"));
    EXPECT_FALSE(logged("off:start@3"));
    rig.frames(1);
    const auto start = logIndex("off:start@3");
    const auto fixed = logIndex("off:fixed@3");
    const auto update = logIndex("off:update@3");
    ASSERT_GE(start, 0);
    ASSERT_GE(fixed, 0);
    ASSERT_GE(update, 0);
    EXPECT_LT(enable, start);
    EXPECT_LT(start, fixed);
    EXPECT_LT(fixed, update);
    EXPECT_TRUE(logged("offkid:start@3"));

    // Off again: disable, no steps; on again: enable, but the start-up ran already.
    off.setActive(false);
    EXPECT_TRUE(logged("off:onDisable@4"));
    EXPECT_TRUE(logged("offkid:onDisable@4"));
    rig.frames(1);
    EXPECT_FALSE(logged("off:update@4"));
    off.setActive(true);
    rig.frames(1);
    EXPECT_TRUE(logged("off:onEnable@5"));
    EXPECT_TRUE(logged("off:update@5"));
    EXPECT_FALSE(logged("off:start@5"));
}

TEST(CoreLifecycle, ChildUnderSwitchedOffParentStaysQuietWhenOnlyItsOwnSwitchChanges) {
    Rig rig(kLifeScene, kDt);
    GameObject& kid = rig.object("OffKid");
    kid.setActive(false);
    kid.setActive(true);
    rig.frames(1);
    EXPECT_FALSE(logged("offkid:onDisable@0"));
    EXPECT_FALSE(logged("offkid:onEnable@0"));
    EXPECT_FALSE(logged("offkid:start@0"));
    EXPECT_FALSE(logged("offkid:update@0"));
}

TEST(CoreLifecycle, ObjectCreatedMidFrameStartsAtTheBeginningOfTheNextFrame) {
    Rig rig(R"({ "name": "spawn", "objects": [
      { "name": "S", "components": [ { "class": "Recorder", "label": "s" },
        { "class": "Spawner", "template": "Rec", "atFrame": 2, "position": [1, 2, 3] } ] } ] })",
            kDt);
    rig.frames(4);
    // Creation and enable inside the creating call, in frame 2, after the spawner's frame step.
    const auto created = logIndex("spawned:onCreate@2");
    ASSERT_GE(created, 0);
    EXPECT_LT(logIndex("s:update@2"), created);
    EXPECT_LT(created, logIndex("spawned:onEnable@2"));
    EXPECT_TRUE(logged("kid:onCreate@2"));
    EXPECT_TRUE(logged("kid:onEnable@2"));
    // No physics or frame step in the frame that created it.
    EXPECT_FALSE(logged("spawned:update@2"));
    EXPECT_FALSE(logged("spawned:fixed@2"));
    EXPECT_FALSE(logged("spawned:start@2"));
    // Start-up first thing next frame: before anyone's physics or frame step of frame 3.
    const auto start = logIndex("spawned:start@3");
    ASSERT_GE(start, 0);
    EXPECT_LT(start, logIndex("s:fixed@3"));
    EXPECT_LT(logIndex("kid:start@3"), logIndex("s:fixed@3"));
    EXPECT_LT(start, logIndex("spawned:fixed@3"));
    EXPECT_LT(logIndex("spawned:fixed@3"), logIndex("spawned:update@3"));

    // Placed at the world position with no rotation, and traced with the same id.
    auto* spawner = rig.object("S").getComponent<Spawner>();
    GameObject* copy = spawner->spawned.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->position(), (engine::Vec3{1, 2, 3}));
    const engine::Mat3 r = copy->worldRotation();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    bool found = false;
    for (const auto& t : rig.trace())
        if (t.kind == "spawn") {
            EXPECT_EQ(t.frame, 2);
            EXPECT_EQ(t.details, std::to_string(copy->id()) + " Rec 1.00 2.00 3.00");
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(CoreLifecycle, CopiesFromOneTemplateAreIndependent) {
    Rig rig(R"({ "name": "spawn", "objects": [
      { "name": "S1", "components": [ { "class": "Spawner", "template": "Rec", "atFrame": 0 } ] },
      { "name": "S2", "components": [ { "class": "Spawner", "template": "Rec", "atFrame": 0, "position": [5, 0, 0] } ] }
    ] })",
            kDt);
    rig.frames(1);
    GameObject* a = rig.object("S1").getComponent<Spawner>()->spawned.get();
    GameObject* b = rig.object("S2").getComponent<Spawner>()->spawned.get();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id(), b->id());
    a->getComponent<Recorder>()->label = "changed";
    EXPECT_EQ(b->getComponent<Recorder>()->label, "spawned");
    EXPECT_EQ(b->position(), (engine::Vec3{5, 0, 0}));
    ASSERT_NE(b->findChild("Kid"), nullptr);
    EXPECT_NE(a->findChild("Kid"), b->findChild("Kid"));
}

}  // namespace
}  // namespace coretest
