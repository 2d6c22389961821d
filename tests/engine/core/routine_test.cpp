// Timed routines: when a wait resumes, and when a routine ends unresumed.
#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace coretest {
namespace {

// The numbers go through std::to_string, which keeps six decimals. With chain set, the test below
// expects each of the first resumptions to start another wait.
std::string waiterScene(double seconds, int atFrame, bool chain = false) {
    return R"({ "name": "wait", "objects": [ { "name": "W", "components": [ { "class": "Waiter", "seconds": )" +
           std::to_string(seconds) + R"(, "atFrame": )" + std::to_string(atFrame) + R"(, "chain": )" +
           (chain ? "true" : "false") + " } ] } ] }";
}

// The rule: the first frame after the starting one whose start time is at
// least the starting frame's time plus the wait.
std::int64_t expectedResumeFrame(double dt, int startFrame, double seconds) {
    // The search begins one frame after the start, so even a zero wait takes a frame: started in
    // frame 3, it resumes in frame 4. The removal rule differs here, as it may pick the asking
    // frame itself.
    const double due = startFrame * dt + seconds;
    for (std::int64_t k = startFrame + 1;; ++k)
        if (static_cast<double>(k) * dt + 1e-9 >= due) return k;
}

struct WaitCase {
    double dt;
    double seconds;
    int startFrame;
};

class CoreRoutineWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(CoreRoutineWait, ResumesInTheFirstLaterFrameWhoseTimeIsDue) {
    const WaitCase c = GetParam();
    Rig rig(waiterScene(c.seconds, c.startFrame), c.dt);
    const std::int64_t expected = expectedResumeFrame(c.dt, c.startFrame, c.seconds);
    auto* w = rig.object("W").getComponent<Waiter>();
    // Two more frames run after the expected one, so a wait that resumed twice would leave a
    // second entry.
    for (std::int64_t f = 0; f <= expected + 2; ++f) {
        rig.frames(1);
        if (f < expected) {
            EXPECT_TRUE(w->resumed.empty()) << "resumed early, in frame " << f;
        }
    }
    ASSERT_EQ(w->resumed.size(), 1u);
    EXPECT_EQ(w->resumed[0], expected);
    EXPECT_FALSE(w->resumedInsideCall);
}

// Four frame lengths, four waits and two starting frames make 32 cases. They mix waits that end on
// a frame's start, such as 0.3 at dt 0.1, with waits that end between two, such as 1.0 at dt 0.3.
std::vector<WaitCase> waitCases() {
    std::vector<WaitCase> cases;
    for (double dt : {1.0 / 60.0, 0.1, 0.3, 0.25})
        for (double s : {0.0, 0.3, 1.0, 1.5})
            for (int start : {0, 3}) cases.push_back({dt, s, start});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CoreRoutineWait, ::testing::ValuesIn(waitCases()));

TEST(CoreRoutine, SpotChecksOfTheRule) {
    // Worked by hand, so the rule above is not the only witness.
    EXPECT_EQ(expectedResumeFrame(0.1, 0, 0.3), 3);
    // Frame 1 starts at 0.25, before the wait of 0.3 is over, so frame 2 at 0.5 is the first that
    // will do.
    EXPECT_EQ(expectedResumeFrame(0.25, 0, 0.3), 2);
    EXPECT_EQ(expectedResumeFrame(0.3, 3, 0.3), 4);
    EXPECT_EQ(expectedResumeFrame(1.0 / 60.0, 0, 1.0), 60);
    EXPECT_EQ(expectedResumeFrame(0.1, 3, 0.0), 4);
}

TEST(CoreRoutine, ZeroWaitStartedWhileResumingWaitsForTheNextFrame) {
    Rig rig(waiterScene(0, 1, true), 0.1);
    rig.frames(6);
    auto* w = rig.object("W").getComponent<Waiter>();
    // The wait starts in frame 1. Resuming within the same frame would repeat a number here. Frame
    // 5 runs too, so a fourth resumption would show.
    EXPECT_EQ(w->resumed, (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_FALSE(w->resumedInsideCall);
}

TEST(CoreRoutine, SwitchingOffEndsRoutinesForGood) {
    Rig rig(waiterScene(0.2, 0), 0.1);
    rig.frames(1);
    engine::GameObject& o = rig.object("W");
    // The wait of 0.2 is due in frame 2, while the object is off for frames 1 to 3. Switching it
    // on again must not deliver the missed resumption in frames 4 to 6.
    o.setActive(false);
    rig.frames(3);
    o.setActive(true);
    rig.frames(3);
    EXPECT_TRUE(o.getComponent<Waiter>()->resumed.empty());
}

TEST(CoreRoutine, SwitchingOffAParentEndsTheChildsRoutines) {
    Rig rig(R"({ "name": "wait", "objects": [ { "name": "P", "children": [
      { "name": "W", "components": [ { "class": "Waiter", "seconds": 0.2, "atFrame": 0 } ] } ] } ] })",
            0.1);
    rig.frames(1);
    // W itself is never switched. P is off for frame 1 and on again by frame 2, when the wait is
    // due, so a routine that was merely paused would resume and fail the test.
    rig.object("P").setActive(false);
    rig.frames(1);
    rig.object("P").setActive(true);
    rig.frames(4);
    EXPECT_TRUE(rig.object("W").getComponent<Waiter>()->resumed.empty());
}

TEST(CoreRoutine, RemovalEndsRoutines) {
    // The removal is due at the end of frame 1; the wait would be over in frame 3.
    Rig rig(R"({ "name": "wait", "objects": [ { "name": "W", "components": [
      { "class": "Waiter", "seconds": 0.3, "atFrame": 0 },
      { "class": "Remover", "atFrame": 1 } ] } ] })",
            0.1);
    const engine::ObjectRef ref = rig.object("W").ref();
    rig.frames(2);
    EXPECT_FALSE(ref);
    rig.frames(3);
    // The component went with its object, so the step log is searched instead of its list. rfind
    // with position 0 looks for a match at the start of the entry only.
    for (const auto& entry : stepLog()) EXPECT_EQ(entry.rfind("waiter:", 0), std::string::npos) << entry;
}

}  // namespace
}  // namespace coretest
