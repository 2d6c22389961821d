// Reloading the scene: everything in the scene is made anew, statics and
// stored settings stay.
#include <gtest/gtest.h>

#include <set>

#include "support.h"

namespace coretest {
namespace {

constexpr std::string_view kScene = R"({ "name": "again", "objects": [
  { "name": "One", "components": [ { "class": "Counter", "value": 1 }, { "class": "Recorder", "label": "one" } ],
    "children": [ { "name": "Two", "components": [ { "class": "Counter", "value": 2 } ] } ] },
  { "name": "Boss", "components": [ { "class": "Reloader", "atFrame": 2 },
                                    { "class": "SettingWriter", "key": "kept", "value": 7, "atFrame": 1 },
                                    { "class": "Waiter", "seconds": 0.5, "atFrame": 1 } ] }
] })";

std::set<std::uint64_t> ids(engine::Engine& e) {
    std::set<std::uint64_t> out;
    e.scene().forEachObject([&](engine::GameObject& o) { out.insert(o.id()); });
    return out;
}

TEST(CoreReload, RebuildsEveryObjectAndRunsEveryStepAgain) {
    Counter::created = 0;
    Counter::started = 0;
    Rig rig(kScene);
    ASSERT_EQ(Counter::created, 2);
    ASSERT_EQ(Counter::started, 2);
    const std::set<std::uint64_t> before = ids(rig.e());
    const engine::ObjectRef one = rig.object("One").ref();
    rig.frames(3);  // the reload is asked for in frame 2 and happens at its end

    EXPECT_FALSE(one);
    const std::set<std::uint64_t> after = ids(rig.e());
    EXPECT_EQ(after.size(), before.size());
    for (std::uint64_t id : after) EXPECT_EQ(before.count(id), 0u) << "id " << id << " survived the reload";
    EXPECT_GT(*after.begin(), *before.rbegin());
    // Statics kept their counts, and the steps ran once more.
    EXPECT_EQ(Counter::created, 4);
    EXPECT_EQ(Counter::started, 4);
    EXPECT_TRUE(logged("one:onCreate@2"));
    EXPECT_TRUE(logged("one:start@2"));
    EXPECT_EQ(rig.object("Two").getComponent<Counter>()->value, 2);
    // The stored setting stays, in memory and on disk.
    EXPECT_EQ(rig.e().settings().getInt("kept", 0), 7);
    EXPECT_NE(readFile(rig.dataDir() / "settings.json").find("\"kept\": 7"), std::string::npos);

    // Trace: the request, then the new scene, in frame 2; no removals.
    std::vector<std::pair<std::int64_t, std::string>> seen;
    for (const auto& t : rig.trace())
        if (t.kind == "reload" || t.kind == "scene" || t.kind == "remove")
            seen.emplace_back(t.frame, t.kind + " " + t.details);
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::string>>{
                        {0, "scene again"}, {2, "reload "}, {2, "scene again"}}));
}

TEST(CoreReload, OldRoutinesAndObjectsGetNoStepsInTheNewScene) {
    Rig rig(kScene);
    rig.frames(8);
    // The old scene's routine (due in frame 6) was dropped with its scene.
    for (const auto& entry : stepLog()) EXPECT_EQ(entry.rfind("waiter:", 0), std::string::npos) << entry;
    // Frame 3 is the first of the new scene: exactly one frame step for "one".
    int updates = 0;
    for (const auto& entry : stepLog()) updates += entry == "one:update@3";
    EXPECT_EQ(updates, 1);
}

TEST(CoreReload, ReferencesAreRebuiltForTheNewCopies) {
    Rig rig(R"({ "name": "refs", "objects": [
      { "name": "R", "components": [ { "class": "Remover", "target": "T" }, { "class": "Reloader", "atFrame": 0 } ] },
      { "name": "T" } ] })");
    rig.frames(1);
    auto* remover = rig.object("R").getComponent<Remover>();
    EXPECT_EQ(remover->target.get(), &rig.object("T"));
}

}  // namespace
}  // namespace coretest
