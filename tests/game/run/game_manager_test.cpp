/*
 * Checks the run's state machine from menu to play to an ending and the scene reload that follows.
 * Each test boots a fresh Spine world, runs one frame so that the manager exists, then calls the
 * manager inside a frame and reads the outcome from the static level values, the settings store
 * and the trace. Level values and the restart flag outlive a reload while the manager object does
 * not, so the tests compare both sides of it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "shared/StoredSettings.h"
#include "spine_support.h"

namespace {

using spine_test::Spine;
using spine_test::TraceLine;

std::size_t countKind(const std::vector<TraceLine>& lines, std::string_view kind) {
    // Adds one for each line whose kind matches exactly; the comparison's bool converts to 0 or 1.
    std::size_t n = 0;
    for (const auto& l : lines) n += l.kind == kind;
    return n;
}

TEST(GameManagerTest, StartUpPublishesItselfInMenu) {
    Spine world;
    world.frame();
    ASSERT_TRUE(GameManager::instance);
    EXPECT_EQ(&GameManager::instance->gameObject(), world.engine().scene().findObject("GameManager"));
    EXPECT_EQ(GameManager::CurrentState(), GameState::Menu);
    EXPECT_EQ(GameManager::Score(), 0);
}

// The names the state dump, the machines' `runState` and the browser page show.
TEST(GameStateTest, EachStateHasTheNameThePlayersToolsRead) {
    // The last two values lie outside the named states and must still give a usable name, so the
    // lookup needs a fallback of "Menu" on both sides of the range.
    const std::pair<GameState, std::string_view> cases[] = {{GameState::Menu, "Menu"},
                                                            {GameState::Playing, "Playing"},
                                                            {GameState::Pause, "Pause"},
                                                            {GameState::Dead, "Dead"},
                                                            {static_cast<GameState>(7), "Menu"},
                                                            {static_cast<GameState>(-1), "Menu"}};
    for (const auto& [state, name] : cases)
        EXPECT_EQ(gameStateName(state), name) << static_cast<int>(state);
}

TEST(GameManagerTest, HighLevelIsReadFromTheStoreOnEveryAccess) {
    Spine world;
    world.frame();
    EXPECT_EQ(GameManager::HighLevel(), 1) << "nothing stored";
    // Writing straight to the store, past the manager, shows that no copy is cached: the next read
    // must already give 7. The setter is then checked the other way round, by reading the store
    // itself.
    StoredSettings::SetInt("levelHighest", 7);
    EXPECT_EQ(GameManager::HighLevel(), 7);
    GameManager::SetHighLevel(3);
    EXPECT_EQ(StoredSettings::GetInt("levelHighest", 0), 3);
    EXPECT_EQ(GameManager::HighLevel(), 3);
}

struct PlayCase {
    std::int32_t level;
};

class PlayTest : public ::testing::TestWithParam<PlayCase> {};

// The generator copied the start value into levelPathLeft at start-up; the
// menu then changes the level, and Play must use the new one for both.
TEST_P(PlayTest, CopiesTheLevelChosenAfterTheLoadIntoBothCounters) {
    Spine world;
    world.frame();
    // Proves the starting point: the counter holds the start-up value of 50, so finding the chosen
    // level in it afterwards can be put down to Play alone.
    ASSERT_EQ(GlobalValue::levelPathLeft, 50);
    GlobalValue::levelPlaying = GetParam().level;
    const auto lines = world.during([] { GameManager::instance->Play(); });
    EXPECT_EQ(GameManager::CurrentState(), GameState::Playing);
    EXPECT_EQ(GlobalValue::levelPlayingPathLeft, GetParam().level);
    EXPECT_EQ(GlobalValue::levelPathLeft, GetParam().level);
    EXPECT_EQ(GlobalValue::levelPlaying, GetParam().level);
    std::vector<std::string> events;
    for (const auto& l : lines)
        if (l.kind == "event") events.push_back(l.details);
    // Comparing the whole list fixes the order of the two events as well as their number; an extra
    // or repeated event fails too.
    EXPECT_EQ(events, (std::vector<std::string>{"RunPlayerGraphics", "HEARTS_MINUS"}));
}

INSTANTIATE_TEST_SUITE_P(Levels, PlayTest, ::testing::Values(PlayCase{1}, PlayCase{4}, PlayCase{49}));

TEST(GameManagerTest, PlayAgainRepeatsEverything) {
    Spine world;
    world.frame();
    GlobalValue::levelPlaying = 3;
    world.frame([] { GameManager::instance->Play(); });
    // Stands for a run that has used up its counters. The second Play comes without a reload in
    // between, and must send both events again and set both counters back to level 3.
    GlobalValue::levelPathLeft = 1;
    GlobalValue::levelPlayingPathLeft = 0;
    const auto lines = world.during([] { GameManager::instance->Play(); });
    EXPECT_EQ(countKind(lines, "event"), 2u);
    EXPECT_EQ(GlobalValue::levelPathLeft, 3);
    EXPECT_EQ(GlobalValue::levelPlayingPathLeft, 3);
}

// One row of the success rule. The level played goes up by one, and the stored highest goes up by
// one when the level played is at least the highest minus one. With 5 stored, playing 3 leaves 5,
// while playing 4 or 8 writes 6. Both values stop at the 32-bit maximum instead of wrapping.
struct SuccessCase {
    std::optional<std::int32_t> stored;  // nothing stored when empty
    std::int32_t playing;
    std::int32_t playingAfter;
    std::int32_t storedAfter;
    bool writes;
};

class GameSuccessTest : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(GameSuccessTest, RaisesTheLevelAndTheHighestOnlyFromTheHighestMinusOne) {
    const SuccessCase& c = GetParam();
    Spine world;
    world.frame();
    // Leaving the setting unwritten for an empty case exercises the default highest level of 1, so
    // a win on level 1 stores 2.
    if (c.stored) StoredSettings::SetInt("levelHighest", *c.stored);
    GlobalValue::levelPlaying = c.playing;
    world.frame([] { GameManager::instance->Play(); });
    const auto lines = world.during([] { GameManager::instance->GameSuccess(); });
    EXPECT_EQ(GlobalValue::levelPlaying, c.playingAfter);
    EXPECT_EQ(GameManager::HighLevel(), c.storedAfter);
    std::vector<std::string> writes;
    // The trace covers just the frame that calls GameSuccess, so the test's own SetInt and any
    // later write at the reload stay out of the list. At the 32-bit bound a write is still
    // expected although the value does not change.
    for (const auto& l : lines)
        if (l.kind == "setting") writes.push_back(l.details);
    if (c.writes) {
        EXPECT_EQ(writes, std::vector<std::string>{"levelHighest " + std::to_string(c.storedAfter)});
    } else {
        EXPECT_TRUE(writes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GameSuccessTest,
                         ::testing::Values(SuccessCase{std::nullopt, 1, 2, 2, true},  // first launch
                                           SuccessCase{5, 3, 4, 5, false},            // below the highest
                                           SuccessCase{5, 4, 5, 6, true},  // the level just below: equal counts
                                           SuccessCase{5, 5, 6, 6, true},  // the highest itself
                                           SuccessCase{5, 8, 9, 6, true},  // stored + 1 is written, not the new level
                                           // A stored highest level at the 32-bit bound stays there.
                                           SuccessCase{2147483647, 2147483646, 2147483647, 2147483647, true},
                                           SuccessCase{2147483647, 2147483647, 2147483647, 2147483647, true}));

// Describes one way to end a run as a member pointer, so that endRun can drive the three
// operations through the same checks.
struct EndingCase {
    const char* name;
    void (GameManager::*operation)();
    GameState stateDuringWait;  // from Playing
    double wait;                // seconds before the reload
};

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

// Runs frames until a reload is asked for; checks the wait, that nothing is
// marked as restarted before, and the state held meanwhile.
void endRun(Spine& world, const EndingCase& c, bool restartedBefore = false) {
    double calledAt = -1;
    std::int64_t calledIn = -1;
    world.frame([&] {
        // Time and frame number are taken inside the callback, as the wait counts from the frame
        // that makes the call and not from the one after it.
        calledAt = world.engine().time();
        calledIn = world.engine().frame();
        (GameManager::instance.get()->*c.operation)();
    });
    // The id is kept, not a pointer, because the reload replaces the manager; a different id
    // afterwards proves that a new object was built.
    const std::uint64_t oldManager = GameManager::instance->gameObject().id();
    double previousStart = calledAt;
    // The limit of 400 frames turns a reload that never comes into a failure instead of an endless
    // loop. State and flag are checked before each frame, so they must hold right up to the
    // reloading one.
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(GameManager::CurrentState(), c.stateDuringWait) << c.name << " frame " << i;
        ASSERT_EQ(GlobalValue::isRestart, restartedBefore) << "marked as restarted before the reload";
        const double start = world.engine().nextFrameTime();
        const std::int64_t frameNo = world.engine().frame();
        const std::size_t mark = world.mark();
        world.frame();
        const auto lines = world.traceSince(mark);
        if (countKind(lines, "reload") == 0) {
            previousStart = start;
            continue;
        }
        EXPECT_GT(frameNo, calledIn) << "never inside the calling frame";
        EXPECT_GE(start + 1e-9, calledAt + c.wait) << c.name;
        if (c.wait > 0) {
            // Together with the check above this brackets the wait: the last frame without a
            // reload began before the due time and the reloading frame began at or after it. For
            // GameSuccess the reload therefore falls in the first frame starting 1.5 s or more
            // after the call. The 1e-9 absorbs rounding in the summed times.
            EXPECT_LT(previousStart, calledAt + c.wait) << "an earlier frame was already due";
        } else {
            EXPECT_EQ(frameNo, calledIn + 1);
        }
        EXPECT_EQ(countKind(lines, "scene"), 1u) << "the scene is built again";
        ASSERT_TRUE(GameManager::instance);
        EXPECT_NE(GameManager::instance->gameObject().id(), oldManager);
        EXPECT_EQ(GameManager::CurrentState(), GameState::Menu);
        EXPECT_TRUE(GlobalValue::isRestart);
        return;
    }
    FAIL() << c.name << ": no reload";
}

TEST_P(EndingTest, ReloadsAfterItsWaitAndTheRestartFlagSticks) {
    const EndingCase& c = GetParam();
    Spine world;
    world.frame();
    GlobalValue::levelPlaying = 3;
    world.frame([] { GameManager::instance->Play(); });
    EXPECT_FALSE(GlobalValue::isRestart);
    endRun(world, c);
    // A second run in the reloaded scene: the flag was never set back.
    world.frames(2);
    EXPECT_TRUE(GlobalValue::isRestart);
    world.frame([] { GameManager::instance->Play(); });
    endRun(world, c, true);
}

// A win stays in Playing for 1.5 s before its reload, whereas losing and restarting reload in the
// very next frame. Losing alone changes the state at once.
INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Values(EndingCase{"GameSuccess", &GameManager::GameSuccess, GameState::Playing,
                                                      1.5},
                                           EndingCase{"GameOver", &GameManager::GameOver, GameState::Dead, 0},
                                           EndingCase{"Restart", &GameManager::Restart, GameState::Playing, 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(GameManagerTest, LosingKeepsTheLevelForTheNextRun) {
    Spine world;
    world.frame();
    StoredSettings::SetInt("levelHighest", 4);
    GlobalValue::levelPlaying = 3;
    world.frame([] { GameManager::instance->Play(); });
    endRun(world, EndingCase{"GameOver", &GameManager::GameOver, GameState::Dead, 0});
    EXPECT_EQ(GlobalValue::levelPlaying, 3);
    EXPECT_EQ(GameManager::HighLevel(), 4);
}

TEST(GameManagerTest, RestartInMenuReloadsAndKeepsTheLevels) {
    Spine world;
    world.frame();
    StoredSettings::SetInt("levelHighest", 9);
    GlobalValue::levelPlaying = 7;
    // Marked after the test has stored its 9, so that the count of setting writes at the end
    // covers the restart and not the preparation.
    const std::size_t mark = world.mark();
    endRun(world, EndingCase{"Restart", &GameManager::Restart, GameState::Menu, 0});
    EXPECT_EQ(GlobalValue::levelPlaying, 7);
    EXPECT_EQ(GameManager::HighLevel(), 9);
    EXPECT_EQ(countKind(world.traceSince(mark), "setting"), 0u);
}

TEST(GameManagerTest, EachEndingAsksForItsOwnReload) {
    Spine world;
    world.frame();
    world.frame([] { GameManager::instance->Play(); });
    const std::size_t mark = world.mark();
    // Both calls fall in one frame, so two requests are pending together. Each leaves its own
    // reload line, yet the scene is built once.
    world.frame([] {
        GameManager::instance->GameOver();
        GameManager::instance->Restart();
    });
    world.frame();
    EXPECT_EQ(countKind(world.traceSince(mark), "reload"), 2u);
    EXPECT_EQ(countKind(world.traceSince(mark), "scene"), 1u);
}

}  // namespace
