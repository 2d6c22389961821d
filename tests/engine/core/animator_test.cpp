// Animation controllers: triggers, interpolated keys and key-frame calls.
#include "engine/core/animator.h"

#include <gtest/gtest.h>

#include "engine/core/field_codec.h"
#include "support.h"

namespace coretest {
namespace {

// Frames of 0.1 s. The clip moves along x for 0.4 s, then along z until 1 s,
// and calls Ping at 0.45 s.
constexpr std::string_view kScene = R"({ "name": "anim", "objects": [
  { "name": "Box", "position": [0, 0, 0], "components": [
    { "class": "Animator", "clips": {
      "slide": { "tracks": [ { "property": "position", "keys": [[0, [0, 0, 0]], [0.4, [4, 0, 0]], [1, [4, 0, 6]]] },
                             { "target": "Lid", "property": "scale", "keys": [[0, [1, 1, 1]], [1, [3, 1, 1]]] } ],
                 "events": [ { "time": 0.45, "call": "Ping" } ] } } },
    { "class": "Receiver", "label": "box" } ],
    "children": [ { "name": "Lid" } ] } ] })";

// Compares axis by axis within 1e-4, because the positions come from float interpolation and
// summed frame times and need not be exact. The text in what names the moment in a failure
// message, since several calls share one test.
void expectNear(engine::Vec3 got, engine::Vec3 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST(CoreAnimator, TriggerPlaysFromTheNextUpdateWithInterpolatedKeys) {
    Rig rig(kScene);
    engine::GameObject& box = rig.object("Box");
    auto* anim = box.getComponent<engine::Animator>();
    // Frames run before any trigger show that a loaded clip does not start by itself.
    rig.frames(2);
    expectNear(box.localPosition(), {0, 0, 0}, "before the trigger");
    // Setting the trigger only marks it as pending. The clip starts in the next animation update,
    // so the pending check has to come before another frame runs.
    anim->setTrigger("slide");
    EXPECT_TRUE(anim->hasPendingTrigger("slide"));
    // Emptied so that the first entry seen below can only come from the clip's key-frame call.
    stepLog().clear();

    // After the k-th animation update the clip has played k frames of 0.1 s.
    struct Key {
        int k;
        engine::Vec3 position;
        float lidX;
    };
    // Each row follows from time = k * 0.1 s. At k = 2 the clip is halfway to the key at 0.4 s, so
    // x is 2. At k = 7 it is 0.3 s into the 0.6 s stretch towards z = 6, so z is 3, and the lid's
    // scale is 1 + 2 * 0.7 = 2.4. At k = 13 the clip is past its end and the last keys still hold.
    const Key table[] = {{1, {1, 0, 0}, 1.2f}, {2, {2, 0, 0}, 1.4f},  {4, {4, 0, 0}, 1.8f}, {5, {4, 0, 1}, 2.0f},
                         {7, {4, 0, 3}, 2.4f}, {10, {4, 0, 6}, 3.0f}, {13, {4, 0, 6}, 3.0f}};
    int k = 0;
    int pingAt = -1;
    for (const Key& key : table) {
        // Rows must be in ascending order of k: the counter carries over, so going from row 2 to
        // row 4 runs just two more frames.
        while (k < key.k) {
            rig.frames(1);
            ++k;
            // Looked at after every single frame, not only at table rows, so the exact update of
            // the call is known. The first hit is kept.
            if (!stepLog().empty() && pingAt < 0) pingAt = k;
        }
        const std::string at = "after update " + std::to_string(k);
        expectNear(box.localPosition(), key.position, at);
        EXPECT_NEAR(rig.object("Lid").localScale().x, key.lidX, 1e-4f) << at;
    }
    EXPECT_FALSE(anim->isPlaying("slide"));
    // The key-frame call ran once, in the update that passed 0.45 s.
    EXPECT_EQ(stepLog(), std::vector<std::string>{"box:Ping"});
    // Update 4 ends at 0.4 s and update 5 at 0.5 s, so the event at 0.45 s falls in the fifth.
    EXPECT_EQ(pingAt, 5);
    EXPECT_EQ(rig.traced("anim"), std::vector<std::string>{std::to_string(box.id()) + " slide"});
}

TEST(CoreAnimator, TriggerAgainRestartsTheClip) {
    Rig rig(kScene);
    engine::GameObject& box = rig.object("Box");
    auto* anim = box.getComponent<engine::Animator>();
    anim->setTrigger("slide");
    rig.frames(3);
    // Three updates reach 0.3 s, three quarters of the way to x = 4, so the clip is still playing
    // when triggered again.
    expectNear(box.localPosition(), {3, 0, 0}, "three updates in");
    anim->setTrigger("slide");
    rig.frames(1);
    // One update after the restart the clip is at 0.1 s, hence x = 1. Without the rewind it would
    // have reached 0.4 s and x = 4.
    expectNear(box.localPosition(), {1, 0, 0}, "restarted");
}

TEST(CoreAnimator, UnknownTriggerPlaysNothingButIsTraced) {
    Rig rig(kScene);
    engine::GameObject& box = rig.object("Box");
    auto* anim = box.getComponent<engine::Animator>();
    anim->setTrigger("jump");
    // A name without a clip is not kept waiting, yet the trace below still records the request,
    // and no error line appears.
    EXPECT_FALSE(anim->hasPendingTrigger("jump"));
    rig.frames(3);
    EXPECT_FALSE(anim->isPlaying("jump"));
    expectNear(box.localPosition(), {0, 0, 0}, "nothing played");
    EXPECT_EQ(rig.traced("anim"), std::vector<std::string>{std::to_string(box.id()) + " jump"});
    EXPECT_TRUE(rig.traced("error").empty());
}

TEST(CoreAnimator, SwitchedOffControllerDoesNotAdvance) {
    Rig rig(kScene);
    engine::GameObject& box = rig.object("Box");
    box.getComponent<engine::Animator>()->setTrigger("slide");
    rig.frames(2);
    box.setActive(false);
    rig.frames(3);
    // Two updates gave x = 2. Had the three frames while switched off counted, the clip would
    // stand at 0.5 s with the box at (4, 0, 1).
    expectNear(box.localPosition(), {2, 0, 0}, "held while off");
}

TEST(CoreAnimator, TheClipsFieldRejectsBadClips) {
    struct Case {
        const char* clips;
        const char* message;
    };
    // Each text breaks one rule of the clips field. Errors inside a clip carry its name as a
    // prefix; the last case is not an object at all, so there is no clip to name.
    const Case cases[] = {
        {R"({ "a": { "tracks": [ { "property": "colour", "keys": [[0, [0, 0, 0]]] } ] } })",
         "clip 'a': track property: expected position, rotation or scale"},
        {R"({ "a": { "tracks": [ { "keys": [[1, [0, 0, 0]], [0.5, [1, 1, 1]]] } ] } })",
         "clip 'a': keys must be in time order"},
        {R"({ "a": { "events": [ { "time": 0.5 } ] } })", "clip 'a': an event needs \"time\" and \"call\""},
        {R"({ "a": { "tracks": [ { "keys": [] } ] } })", "clip 'a': keys: expected a list of [time, [x,y,z]]"},
        {R"([1, 2])", "expected an object of clips by trigger name"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const engine::AnimationClipSet> set;
        const engine::Status read = engine::FieldCodec<std::shared_ptr<const engine::AnimationClipSet>>::read(
            set, engine::Json::parse(c.clips), engine::FieldContext{});
        // Stops the test here if a bad text was accepted, because the next line needs a failed
        // status to have an error to compare.
        ASSERT_FALSE(read.ok()) << c.clips;
        EXPECT_EQ(read.error(), c.message);
    }
}

}  // namespace
}  // namespace coretest
