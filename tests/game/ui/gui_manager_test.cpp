/*
 * Drives the game's real start menu through the fixture: a test writes stored settings, starts the
 * scene, presses buttons or keys, and reads the result from object flags, label texts and the
 * trace log. The level on offer, the run state and the sound switch live in statics of GlobalValue
 * and GameManager, so they survive a scene reload and even a new engine. A test that starts the
 * menu more than once therefore drops the machines, then the engine, then resets GlobalValue
 * before starting again. Trace counts add up over a test unless the log is cleared.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <optional>
#include <sstream>
#include <string>

#include "engine/core/assets.h"
#include "menu_scene.h"
#include "online/platform_services.h"
#include "run/GameState.h"
#include "services/OnlineServices.h"
#include "ui/SoundManager.h"

namespace {

using MenuTest = MenuFixture;

// shown() reads an object's own active flag and not its parents', so CharacterMenuNode needs a
// check of its own: a hidden CharacterMenu would not make it report hidden.
TEST_F(MenuTest, StartUpShowsTheMenuAndHidesTheRest) {
    startMenu();
    EXPECT_TRUE(shown("StartMenu"));
    EXPECT_TRUE(shown("Title"));
    EXPECT_FALSE(shown("CharacterMenu"));
    EXPECT_FALSE(shown("CharacterMenuNode"));
    EXPECT_FALSE(shown("HUD"));
    EXPECT_EQ(GUIManager::instance.get(), &gui());
}

// The label comes from one of two sources. With isRestart false the highest stored level is
// offered and levelPlaying is overwritten, so 50 with empty settings becomes "Level 1". With
// isRestart true levelPlaying is kept, so 2 with a highest of 3 stays "Level 2". The arrows then
// compare the offered level with the range from 1 to the highest.
TEST_F(MenuTest, OfferedLevelAndArrowsFollowTheHighestLevel) {
    struct Case {
        const char* name;
        const char* settings;
        bool isRestart;
        // Holds a value that differs from the expected level in the first-load rows, so a stale
        // value that was kept would show up in the label.
        int levelPlaying;  // before the scene loads
        const char* text;
        bool next, pre;
    };
    const Case cases[] = {
        {"first launch, nothing stored", "{}", false, 50, "Level 1", false, false},
        {"first load offers the highest level", R"({"levelHighest": 5})", false, 2, "Level 5", false, true},
        {"level 1 of 3 after a reload", R"({"levelHighest": 3})", true, 1, "Level 1", true, false},
        {"level 2 of 3 after a reload", R"({"levelHighest": 3})", true, 2, "Level 2", true, true},
        {"highest level 1 hides both, whatever is offered", "{}", true, 2, "Level 2", false, false},
        {"the highest of 4 after a reload", R"({"levelHighest": 4})", true, 4, "Level 4", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machines.reset();  // the machines go before their engine
        engine.reset();
        // The reset has to come before the two assignments, which it would undo, and both have to
        // be in place before startMenu, because loading the scene is what reads them.
        GlobalValue::ResetForTests();
        GlobalValue::isRestart = c.isRestart;
        GlobalValue::levelPlaying = c.levelPlaying;
        startMenu(c.settings);
        EXPECT_EQ(textOf("Level"), c.text);
        EXPECT_EQ(shown("NextButton"), c.next);
        EXPECT_EQ(shown("PreButton"), c.pre);
    }
}

TEST_F(MenuTest, NextAndPreStepWithinOneToHighestAndClick) {
    startMenu(R"({"levelHighest": 5})");
    struct Step {
        const char* button;
        const char* text;
        bool next, pre;
    };
    // A first load offers the highest level, 5, so four steps down reach 1 and four steps up
    // return to 5. An arrow disappears on the click that reaches its end of the range, which is
    // why "Level 1" has no PreButton and "Level 5" no NextButton.
    const Step steps[] = {
        {"PreButton", "Level 4", true, true},  {"PreButton", "Level 3", true, true},
        {"PreButton", "Level 2", true, true},  {"PreButton", "Level 1", true, false},
        {"NextButton", "Level 2", true, true}, {"NextButton", "Level 3", true, true},
        {"NextButton", "Level 4", true, true}, {"NextButton", "Level 5", false, true},
    };
    int clicks = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.button) + " -> " + s.text);
        click(s.button);
        ++clicks;
        EXPECT_EQ(textOf("Level"), s.text);
        EXPECT_EQ(shown("NextButton"), s.next);
        EXPECT_EQ(shown("PreButton"), s.pre);
        // The log is not cleared between steps, so the count must equal the clicks so far: a
        // silent click or a doubled sound fails at the step where it happens.
        EXPECT_EQ(traced("sound", "Click 1.00"), clicks);
    }
}

TEST_F(MenuTest, PlayStartsTheRunAndSwapsMenuForHud) {
    startMenu(R"({"levelHighest": 3})");
    click("PreButton");
    click("PlayButton");
    EXPECT_EQ(GameManager::CurrentState(), GameState::Playing);
    // With a highest level of 3, one PreButton click offers level 2, and starting the run sets the
    // paths left to that level's number. A result of 3 would mean the run took the stored highest
    // level instead.
    EXPECT_EQ(GlobalValue::levelPlayingPathLeft, 2) << "the level changed in the menu is the one played";
    EXPECT_FALSE(shown("StartMenu"));
    EXPECT_TRUE(shown("HUD"));
    EXPECT_FALSE(shown("Title"));
}

TEST_F(MenuTest, PathsLeftAreWrittenEveryFrameInEveryState) {
    startMenu();
    const int values[] = {0, 7, 12, 0};
    for (int v : values) {
        // The value is set directly with no notification, so the label can follow it only by being
        // rewritten during the frame. The closing 0 checks that a falling value is shown too.
        GlobalValue::levelPlayingPathLeft = v;
        frames(1);
        EXPECT_EQ(textOf("PathLeft"), std::to_string(v)) << "while the HUD is hidden";
    }
    click("PlayButton");
    // Must come after the click, since starting the run sets levelPlayingPathLeft itself and would
    // overwrite the 3.
    GlobalValue::levelPlayingPathLeft = 3;
    frames(1);
    EXPECT_EQ(textOf("PathLeft"), "3");
}

TEST_F(MenuTest, EscapeQuitsOutsideARunAndRestartsDuringOne) {
    struct Case {
        const char* name;
        GameState state;
        bool quits;
    };
    const Case cases[] = {
        {"Menu", GameState::Menu, true},
        {"Pause", GameState::Pause, true},
        {"Dead", GameState::Dead, true},
        {"Playing", GameState::Playing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machines.reset();  // the machines go before their engine
        engine.reset();
        GlobalValue::ResetForTests();
        // Clears the trace of the previous case, so that the quit and reload counts below belong
        // to this case alone.
        out.str("");
        startMenu(R"({"levelHighest": 4})");
        click("PreButton");  // offer level 3
        // The run is started through its button, so everything that Play sets up is in place when
        // the key arrives. The other states are set directly, with the menu scene still loaded.
        if (c.state == GameState::Playing)
            click("PlayButton");
        else
            GameManager::SetCurrentState(c.state);
        frames(1);
        EXPECT_FALSE(engine->quitRequested()) << "no key, no effect";
        frameWithKey("escape");
        if (!c.quits) frames(2);  // the restart's reload may wait for the next frame
        EXPECT_EQ(engine->quitRequested(), c.quits);
        EXPECT_EQ(traced("quit"), c.quits ? 1 : 0);
        EXPECT_EQ(traced("reload"), c.quits ? 0 : 1);
        if (!c.quits) {
            // The reloaded scene offers the same level again.
            EXPECT_EQ(GameManager::CurrentState(), GameState::Menu);
            // The highest level is 4, so "Level 3" shows that the restart kept the level being
            // played and did not fall back to the first-load rule.
            EXPECT_EQ(textOf("Level"), "Level 3");
        }
    }
}

TEST_F(MenuTest, OtherKeysDoNothing) {
    startMenu();
    frameWithKey("space");
    frameWithKey("a");
    EXPECT_FALSE(engine->quitRequested());
    EXPECT_EQ(traced("reload"), 0);
}

TEST_F(MenuTest, SoundSwitchTwiceAndAcrossAReload) {
    startMenu();
    const auto foundOn = engine->assets().findPicture("soundOn");
    const auto foundOff = engine->assets().findPicture("soundOff");
    // The lookups return a result that holds either a picture or an error, so both are asserted
    // before they are dereferenced below.
    ASSERT_TRUE(foundOn.ok()) << foundOn.error();
    ASSERT_TRUE(foundOff.ok()) << foundOff.error();
    const engine::Picture* on = *foundOn;
    const engine::Picture* off = *foundOff;
    // Finds the button again at each call. A stored pointer to its Image would not survive the
    // reload further down, while this lambda then reads the new scene's button.
    auto picture = [&] { return object("SoundButton").getComponent<engine::Image>()->picture; };
    EXPECT_EQ(picture(), on);

    click("SoundButton");
    EXPECT_FALSE(GlobalValue::isSound);
    EXPECT_FALSE(GlobalValue::isMusic);
    EXPECT_EQ(picture(), off);
    EXPECT_EQ(SoundManager::SoundVolume(), 0.0f);
    EXPECT_EQ(SoundManager::MusicVolume(), 0.0f);
    // The count runs on through the test: 0 after switching off and 1 after switching on again, so
    // the one sound heard belongs to the second click. The volume has to be restored before the
    // click is played for the trace to read 1.00.
    EXPECT_EQ(traced("sound", "Click 1.00"), 0) << "switching off plays nothing";

    click("SoundButton");
    EXPECT_TRUE(GlobalValue::isSound);
    EXPECT_TRUE(GlobalValue::isMusic);
    EXPECT_EQ(picture(), on);
    EXPECT_EQ(SoundManager::SoundVolume(), 1.0f);
    EXPECT_EQ(SoundManager::MusicVolume(), 1.0f);
    EXPECT_EQ(traced("sound", "Click 1.00"), 1) << "heard at the restored volume";

    click("SoundButton");  // off again, then the scene reloads
    engine->reloadScene();
    frames(1);
    EXPECT_EQ(picture(), off) << "the switch outlives the reload";
    EXPECT_EQ(SoundManager::SoundVolume(), 0.0f);
    EXPECT_EQ(SoundManager::MusicVolume(), 0.0f);
}

TEST_F(MenuTest, StoreButtonsOnlyTellTheScene) {
    startMenu();
    struct Case {
        const char* button;
        const char* event;
    };
    const Case cases[] = {
        {"StoreButton", "Open_Character_Store"},
        {"SetButton", "Set_Active_Player"},
        {"BuyButton", "Buy_Character_Check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Drops the lines from start-up and from the previous button. The single line left must
        // then be the event, so a button that also logged a sound, link or error would fail the
        // size check.
        out.str("");
        click(c.button);
        EXPECT_EQ(traced("event", c.event), 1);
        EXPECT_EQ(logLines().size(), static_cast<std::size_t>(1)) << out.str();
    }
}

// The web button opens the game's about page and the store's "Store page"
// button its part on the store: pages of the game's own site, named in the
// scene relative to the address of the service the game talks to. With no
// site known they open the copies that ship with the game, as local files.
TEST_F(MenuTest, WebAndStorePageButtonsOpenTheGamesOwnPagesOnItsSite) {
    startMenu();
    click("WebButton");
    click("StoreLinkButton");
    // Counts links to whatever address, by the third word of a log line, after the frame and the
    // time. Together with the exact matches it catches an extra page being opened: two clicks must
    // give 2 in total, not just one match for each address.
    const auto opened = [&] {
        int n = 0;
        for (const std::string& line : logLines()) {
            std::istringstream words(line);
            std::string frame, time, kind;
            words >> frame >> time >> kind;
            n += kind == "link";
        }
        return n;
    };
    // The address is compared as text, so the expected path is made absolute and has its "." and
    // ".." parts folded in the same form as the link.
    const std::string bundled =
        "file://" + std::filesystem::absolute(ZIGZAG_ASSET_DIR).lexically_normal().string() + "/site/about.html";
    EXPECT_EQ(traced("link", bundled), 1) << out.str();
    EXPECT_EQ(traced("link", bundled + "#store"), 1) << out.str();
    EXPECT_EQ(opened(), 2);

    online::PlatformServicesDesc desc;
    desc.servicesUrl = "http://127.0.0.1:9/";
    // Held in an optional so that it can be destroyed at the end of the test body, before the
    // fixture takes down the engine it was built on.
    std::optional<online::PlatformServices> services;
    services.emplace(*engine, std::move(desc));
    OnlineServices::Bind(*services);
    // The scene has not been reloaded since Bind, so the new address shows that the buttons work
    // out their link at the click and not when the scene loads.
    click("WebButton");
    EXPECT_EQ(traced("link", "http://127.0.0.1:9/about.html"), 1);
    click("StoreLinkButton");
    EXPECT_EQ(traced("link", "http://127.0.0.1:9/about.html#store"), 1);
    EXPECT_EQ(traced("event", "Set_Active_Player"), 0) << "the store page button equips nothing";
    EXPECT_EQ(opened(), 4);
    services.reset();
}

}  // namespace
