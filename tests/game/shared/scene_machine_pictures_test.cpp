// What the scene's machines put on screen, read as pixels of frames the
// offscreen backend draws: the active character's colours on the figure, the
// play button giving way to the heart timer, and the store's panel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "support/frame_pictures.h"
#include "support/offscreen_game.h"
#include "setup/game_setup.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'767'225'600;
// The backend is opened at this size, and rectOf and colourOf reuse it. Changing it in one place
// only would put rectangles and pixel loops out of step with the frames.
constexpr int kWidth = 360, kHeight = 640;

class MachinePictures : public pictures::OffscreenGame<> {
protected:
    void SetUp() override { openBackend(kWidth, kHeight); }
    // The machines are built on the engine, so they are released before the base class stops the
    // game.
    void stopGame() override {
        machines_.reset();
        OffscreenGame::stopGame();
    }
    // The game's scene from `settings`, with its machines, after a few frames.
    void start(const std::string& settings) {
        // The first callback creates the machines and the second checks them, so the second relies
        // on the first having run. A failed ASSERT in a lambda leaves only that lambda: the
        // failure is recorded, but start still goes on to its frames.
        startGame(
            settings,
            [this](engine::Engine& e) {
                machines_ = installStateMachines(e);
                // A clock that stands still keeps countdown texts exact, however long the drawing
                // takes.
                machines_->setRealClock([] { return kNow; });
            },
            [this](engine::Engine&) { ASSERT_TRUE(machines_->check().ok()); });
        frames(3);
    }
    engine::GameObject& find(const std::string& name) {
        engine::GameObject* o = engine_->scene().findObject(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    pictures::Region pixelsOf(const std::string& name) { return pictures::pixelsOf(*backend_, *engine_, find(name)); }
    engine::ScreenRect rectOf(const std::string& name) {
        return engine::screenRect(find(name), kWidth, kHeight).value_or(engine::ScreenRect{});
    }
    // The mean colour of the pixels the object covers, as drawn now.
    engine::Vec3 colourOf(const std::string& name) {
        engine::GameObject& o = find(name);
        // Two frames, with the object and without it, differ only where it shows or casts a
        // shadow. It is switched on again before the counting, so later checks find the scene
        // unchanged.
        const pictures::Frame with = pictures::drawNow(*backend_, *engine_);
        o.setActiveSilently(false);
        const pictures::Frame without = pictures::drawNow(*backend_, *engine_);
        o.setActiveSilently(true);
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = with.at(x, y);
                const std::uint8_t* q = without.at(x, y);
                // The limit is on the sum of the three channels: a change of 8 in each gives 24
                // and is skipped, 9 in each gives 27 and counts.
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 24) continue;
                // The figure's shadow: the ground behind it, every channel darkened alike.
                const double k = (p[0] + p[1] + p[2]) / (q[0] + q[1] + q[2] + 1e-9);
                bool shade = k < 1;
                for (int c = 0; c < 3; ++c) shade = shade && std::abs(p[c] - q[c] * k) < 10;
                if (shade) continue;
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++n;
            }
        EXPECT_GT(n, 50) << name << " covers too few pixels";
        // With no pixels found the result is black, and the expectation above has already failed.
        const double d = n ? n : 1;
        return {static_cast<float>(sum[0] / d), static_cast<float>(sum[1] / d), static_cast<float>(sum[2] / d)};
    }

    std::unique_ptr<engine::StateMachines> machines_;
};

TEST_F(MachinePictures, TheFigureIsDrawnInTheActiveCharactersColours) {
    struct Case {
        int character;
        const char* name;
        int strongest;  // 0 red, 1 green, 2 blue
    };
    // CharactersOwned holds one bit per character: 63 sets bits 0 to 5, so each character picked
    // here is owned.
    const Case cases[] = {{0, "Classic", 0}, {1, "Mint", 1}, {3, "Cobalt", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(R"({"CharactersOwned": 63, "CharacterActive": )" + std::to_string(c.character) + "}");
        const engine::Vec3 colour = colourOf("Player");
        const float channel[3] = {colour.x, colour.y, colour.z};
        for (int other = 0; other < 3; ++other) {
            if (other == c.strongest) continue;
            EXPECT_GT(channel[c.strongest], channel[other] + 20) << "channel " << other;
        }
    }
}

TEST_F(MachinePictures, WithNoHeartThePlayButtonGivesWayToTheTimeUntilTheNext) {
    start(R"({"Hearts": 5})");
    EXPECT_GT(pixelsOf("PlayButton").count, 100);
    EXPECT_EQ(pixelsOf("HeartTimer").count, 0);

    // The refill lies 100 seconds after the fixed clock, which the timer writes as 1:40.
    start(R"({"Hearts": 0, "HeartsNextAt": )" + std::to_string(kNow + 100) + "}");
    EXPECT_EQ(pixelsOf("PlayButton").count, 0) << "no play button without a heart";
    const pictures::Region timer = pixelsOf("HeartTimer");
    EXPECT_GT(timer.count, 30);
    EXPECT_TRUE(timer.inside(rectOf("HeartTimer")));
    EXPECT_EQ(find("HeartTimer").getComponent<engine::Text>()->text, "Next heart in 1:40");
    EXPECT_EQ(pixelsOf("RefillOffer").count, 0) << "no offer before a rewarded ad is ready";
    // The event is sent by hand, so the offer doesn't depend on an ad loading. The frame after it
    // lets the change reach the screen.
    engine_->broadcast("Rewarded_AD_Ready");
    frames(1);
    EXPECT_TRUE(pixelsOf("RefillOffer").inside(rectOf("RefillOffer")));
    EXPECT_GT(pixelsOf("RefillOffer").count, 100);
}

TEST_F(MachinePictures, TheStoreShowsTheBrowsedCharacterAndItsPrice) {
    // Ten coins can't pay for Mint at 250, but the buy button is shown all the same.
    start(R"({"Coins": 10})");
    find("StoreButton").getComponent<engine::Button>()->click();
    find("CharacterNext").getComponent<engine::Button>()->click();
    frames(1);
    pictures::withoutFocusLook(*backend_, *engine_);
    EXPECT_EQ(pixelsOf("PlayButton").count, 0) << "the menu gives way to the store";
    for (const char* widget : {"CharacterName", "CharacterPrice", "BuyButton", "CharacterNext"}) {
        SCOPED_TRACE(widget);
        const pictures::Region drawn = pixelsOf(widget);
        EXPECT_GT(drawn.count, 30);
        EXPECT_TRUE(drawn.inside(rectOf(widget)));
    }
    EXPECT_EQ(pixelsOf("SetButton").count, 0) << "Mint is not owned yet";
    // The figure tries the browsed look on: Mint is green.
    const engine::Vec3 colour = colourOf("Player");
    // The active character, Classic, is strongest in red, so green ahead of red by this margin
    // shows that the figure has changed its look.
    EXPECT_GT(colour.y, colour.x + 20);
}

}  // namespace
