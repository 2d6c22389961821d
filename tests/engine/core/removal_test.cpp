// Removal of objects: when it happens, what goes with it, and what is left.
#include <gtest/gtest.h>

#include "support.h"

namespace coretest {
namespace {

// Times are in seconds: dt is the length of one frame, and delay counts from the start time of
// askFrame.
struct RemovalCase {
    double dt;
    double delay;
    int askFrame;
};

// The end of the first frame, from the asking one on, whose start time is at
// least the asking frame's time plus the delay.
std::int64_t expectedRemovalFrame(const RemovalCase& c) {
    // The search starts at the asking frame itself, so a delay of zero gives that same frame. The
    // small tolerance keeps a rounding error in k * dt from pushing the answer one frame later. It
    // ends because dt is above zero in the cases used.
    const double due = c.askFrame * c.dt + c.delay;
    for (std::int64_t k = c.askFrame;; ++k)
        if (static_cast<double>(k) * c.dt + 1e-9 >= due) return k;
}

// The remover names no target, and the test expects its own object to go. std::to_string writes
// six decimals, so a delay with finer digits would differ from the one the expected frame is
// worked out from.
std::string victimScene(const RemovalCase& c) {
    return R"({ "name": "rm", "objects": [
      { "name": "Victim", "components": [ { "class": "Recorder", "label": "v" },
          { "class": "Remover", "atFrame": )" +
           std::to_string(c.askFrame) + R"(, "delay": )" + std::to_string(c.delay) + R"( } ],
        "children": [ { "name": "Kid", "components": [ { "class": "Recorder", "label": "kid" } ] } ] },
      { "name": "Bystander" } ] })";
}

class CoreRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(CoreRemoval, HappensAtTheEndOfTheDueFrameWithChildren) {
    const RemovalCase c = GetParam();
    Rig rig(victimScene(c), c.dt);
    const std::int64_t due = expectedRemovalFrame(c);
    const engine::ObjectRef victim = rig.object("Victim").ref();
    const engine::ObjectRef kid = rig.object("Kid").ref();
    // The id is read now because the reference is empty by the time the trace is searched.
    const std::uint64_t id = victim->id();
    // The loop runs one frame past the due one, so a step wrongly given to a removed object would
    // be in the log.
    for (std::int64_t f = 0; f <= due + 1; ++f) {
        rig.frames(1);
        if (f < due) {
            ASSERT_TRUE(victim) << "removed early, in frame " << f;
            // With dt 0.1, delay 0.3 and asking frame 2 the due frame is 5: the flag is false
            // after frames 0 and 1 and true after 2, 3 and 4. With no delay the due frame is the
            // asking one, so a true flag is not checked here.
            EXPECT_TRUE(victim->removalPending() == (f >= c.askFrame));
        }
        if (f <= due) {
            // Still in the scene through the frame it leaves in.
            EXPECT_TRUE(logged("v:update@" + std::to_string(f))) << f;
            EXPECT_TRUE(logged("kid:update@" + std::to_string(f))) << f;
        }
    }
    EXPECT_FALSE(victim);
    EXPECT_FALSE(kid);
    EXPECT_FALSE(logged("v:update@" + std::to_string(due + 1)));
    EXPECT_EQ(rig.e().scene().findObject("Victim"), nullptr);
    EXPECT_EQ(rig.e().scene().findObject("Kid"), nullptr);
    EXPECT_NE(rig.e().scene().findObject("Bystander"), nullptr);
    int lines = 0;
    for (const auto& t : rig.trace())
        if (t.kind == "remove" && t.details == std::to_string(id) + " Victim") {
            EXPECT_EQ(t.frame, due);
            ++lines;
        }
    // A single line with the victim's id and name is expected, however many frames passed between
    // the request and the removal.
    EXPECT_EQ(lines, 1);
}

// Three frame lengths, three delays and two asking frames make 18 cases.
std::vector<RemovalCase> removalCases() {
    std::vector<RemovalCase> cases;
    for (double dt : {1.0 / 60.0, 0.1, 0.25})
        for (double d : {0.0, 0.3, 1.0})
            for (int ask : {0, 2}) cases.push_back({dt, d, ask});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CoreRemoval, ::testing::ValuesIn(removalCases()));

TEST(CoreRemovalRule, SpotChecks) {
    EXPECT_EQ(expectedRemovalFrame({0.1, 0.0, 2}), 2);
    EXPECT_EQ(expectedRemovalFrame({0.1, 0.3, 0}), 3);
    // The request is made at 0.5, so the removal is due at 0.8. Frame 3 starts at 0.75, too early,
    // and frame 4 at 1.0.
    EXPECT_EQ(expectedRemovalFrame({0.25, 0.3, 2}), 4);
}

// The remover sits on the parent and names the child, so the object that asks is not the one that
// goes.
TEST(CoreRemoval, RemovingAChildKeepsTheParentAndItsOtherChildren) {
    Rig rig(R"({ "name": "rm", "objects": [
      { "name": "P", "children": [ { "name": "Gone" }, { "name": "Kept" } ],
        "components": [ { "class": "Remover", "atFrame": 0, "target": "Gone" } ] } ] })");
    const engine::ObjectRef gone = rig.object("Gone").ref();
    rig.frames(1);
    EXPECT_FALSE(gone);
    engine::GameObject& p = rig.object("P");
    ASSERT_EQ(p.children().size(), 1u);
    EXPECT_EQ(p.children()[0]->name(), "Kept");
}

// Both requests fall due at the end of frame 0, and the child also goes with its parent, so it is
// up for removal twice. The second frame would show a step for anything left over.
TEST(CoreRemoval, ParentAndChildDueTogetherLeaveCleanly) {
    Rig rig(R"({ "name": "rm", "objects": [
      { "name": "P", "components": [ { "class": "Remover", "atFrame": 0 } ],
        "children": [ { "name": "C", "components": [ { "class": "Remover", "atFrame": 0 },
                                                     { "class": "Recorder", "label": "c" } ] } ] } ] })");
    const engine::ObjectRef p = rig.object("P").ref();
    const engine::ObjectRef c = rig.object("C").ref();
    rig.frames(2);
    EXPECT_FALSE(p);
    EXPECT_FALSE(c);
    EXPECT_EQ(rig.e().scene().objectCount(), 0u);
    EXPECT_EQ(rig.e().scene().components().size(), 0u);
    EXPECT_FALSE(logged("c:update@1"));
}

// The victim leaves in frame 0, before the spawner acts in frame 1. The old reference must stay
// empty whatever object comes later, and the newcomer's higher id shows that ids are not handed
// out again.
TEST(CoreRemoval, ReferencesStayNullWhenNewObjectsTakeTheirPlace) {
    Rig rig(R"({ "name": "rm", "objects": [
      { "name": "Victim", "components": [ { "class": "Remover", "atFrame": 0 } ] },
      { "name": "S", "components": [ { "class": "Spawner", "template": "Rec", "atFrame": 1 } ] } ] })");
    const engine::ObjectRef victim = rig.object("Victim").ref();
    const std::uint64_t oldId = victim->id();
    rig.frames(3);
    EXPECT_FALSE(victim);
    engine::GameObject* fresh = rig.object("S").getComponent<Spawner>()->spawned.get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_GT(fresh->id(), oldId);
}

}  // namespace
}  // namespace coretest
