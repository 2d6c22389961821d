// The game's menu with a gamepad: its events go in through the engine's input
// sink as a backend reports them (there is no pad to plug in here), the scene
// is drawn offscreen, and the focus is read off the pictures. The pad's stick
// and d-pad move the focus, its south button presses Play, and during the run
// the same button is a tap again. The focus is drawn only once a key or a pad
// has been used, and a touch or a click takes it off the screen again.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/platform/input_sink.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "support/focus_ring.h"
#include "support/frame_pictures.h"
#include "support/offscreen_game.h"

namespace {

using engine::DeviceEvent;

// Device events the test sets up for the next frame, on the offscreen surface.
class PadOnOffscreen final : public engine::HeadlessBackend {
public:
    explicit PadOnOffscreen(engine::OffscreenBackend& drawn) : drawn_(drawn) {}
    std::vector<DeviceEvent> next;
    void pumpEvents(engine::InputSink& sink) override {
        for (const DeviceEvent& e : next) sink.onDeviceEvent(e);
        next.clear();
        sink.onDeviceEvent(DeviceEvent::pointerGone());
    }
    engine::DrawSurface* surface() override { return drawn_.surface(); }
    engine::SurfaceSize surfaceSize() const override { return drawn_.surfaceSize(); }

private:
    engine::OffscreenBackend& drawn_;
};

constexpr int kWidth = 360, kHeight = 640;

class PadMenu : public pictures::OffscreenGame<> {
protected:
    void SetUp() override {
        openBackend(kWidth, kHeight);
        if (HasFatalFailure()) return;
        pad_ = std::make_unique<PadOnOffscreen>(*backend_);
        platform_ = pad_.get();
        // As the game's program does: its input configuration, before the scene.
        startGame(R"({"levelHighest": 3})", [](engine::Engine& e) {
            const engine::Status loaded = e.loadInputConfig(std::filesystem::path(ZIGZAG_ASSET_DIR) / "input.json");
            ASSERT_TRUE(loaded.ok()) << loaded.error();
        });
        frames(3);
    }
    void TearDown() override {
        OffscreenGame::TearDown();
        pad_.reset();
    }
    void frameWith(std::vector<DeviceEvent> events) {
        pad_->next = std::move(events);
        engine_->runFrame();
    }
    void push(const char* control) {
        frameWith({DeviceEvent::press(control)});
        tapped_ = engine_->input().anyDown();
        frameWith({DeviceEvent::release(control)});
    }
    // The buttons with the focus ring around them in the frame as drawn.
    std::vector<std::string> ringed() {
        const pictures::Frame f = pictures::drawNow(*backend_, *engine_);
        auto at = [&](int x, int y) {
            const std::uint8_t* p = f.at(x, y);
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        std::vector<std::string> found;
        for (const char* name : {"PreButton", "NextButton", "PlayButton", "SoundButton", "WebButton", "StoreButton",
                                 "LeaderboardButton", "AchievementsButton", "HomeButton", "DailyButton",
                                 "DailyBoardButton", "DailyYesterdayButton"}) {
            const engine::GameObject* o = engine_->scene().findObject(name);
            if (!o || !o->activeInHierarchy()) continue;
            const auto r = engine::screenRect(*o, kWidth, kHeight);
            if (r && pictures::focusRingAround(at, *r, kWidth, kHeight)) found.push_back(name);
        }
        return found;
    }
    using Names = std::vector<std::string>;

    std::unique_ptr<PadOnOffscreen> pad_;
    bool tapped_ = false;
};

TEST_F(PadMenu, TheStickAndTheDpadMoveTheFocusAndTheSouthButtonPlays) {
    EXPECT_EQ(ringed(), Names{}) << "no key or pad was used yet: the focus is not drawn";
    const char* stick = "<Gamepad>/leftStick";
    frameWith({DeviceEvent::stick(stick, 0, -1)});  // down
    frameWith({DeviceEvent::stick(stick, 0, 0)});
    EXPECT_EQ(ringed(), Names{"LeaderboardButton"}) << "the first push moves the focus from Play and shows it";
    push("<Gamepad>/dpadRight");
    EXPECT_EQ(ringed(), Names{"AchievementsButton"});
    EXPECT_FALSE(tapped_) << "a move of the focus is no tap";
    frameWith({DeviceEvent::stick(stick, -0.9f, 0)});  // left
    frameWith({DeviceEvent::stick(stick, 0, 0)});
    push("<Gamepad>/dpadUp");
    EXPECT_EQ(ringed(), Names{"PlayButton"});
    push("<Gamepad>/dpadUp");
    EXPECT_EQ(ringed(), Names{"DailyButton"}) << "the daily run's button, up and left of Play";
    push("<Gamepad>/dpadUp");
    EXPECT_EQ(ringed(), Names{"PreButton"}) << "the level's arrows, level 3 of 3 offered";
    push("<Gamepad>/buttonSouth");
    EXPECT_FALSE(tapped_);
    EXPECT_EQ(engine_->scene().findObject("Level")->getComponent<engine::Text>()->text, "Level 2");
    push("<Gamepad>/dpadDown");
    ASSERT_EQ(ringed(), Names{"DailyButton"});
    push("<Gamepad>/dpadRight");
    ASSERT_EQ(ringed(), Names{"PlayButton"});

    push("<Gamepad>/buttonSouth");
    EXPECT_EQ(GameManager::CurrentState(), GameState::Playing) << "the south button pressed Play";
    EXPECT_FALSE(tapped_) << "the press that started the run turned the figure";
    EXPECT_EQ(GlobalValue::levelPlaying, 2);
    EXPECT_TRUE(ringed().empty()) << "the run's HUD holds no focus";
    // During the run every pad button, the d-pad too, is a tap as before.
    for (const char* control : {"<Gamepad>/buttonSouth", "<Gamepad>/dpadUp", "<Gamepad>/buttonEast"}) {
        SCOPED_TRACE(control);
        push(control);
        EXPECT_TRUE(tapped_);
    }
    EXPECT_EQ(GameManager::CurrentState(), GameState::Playing);
}

// Around the play button in the pictures: nothing at start, the ring after
// a key or a pad button (one that plays no part in the focus as well as one
// that moves it), none again after a touch or a click off the buttons, and
// the focus Play had is still where a key finds it.
TEST_F(PadMenu, TheFocusIsDrawnAfterAKeyOrAPadAndNotAfterATouchOrAClick) {
    EXPECT_EQ(ringed(), Names{}) << "at start";
    frames(5);
    EXPECT_EQ(ringed(), Names{}) << "a few frames on";
    struct Case {
        const char* shows;  // a key or pad control
        const char* hides;  // a pointer's
    };
    const Case cases[] = {{"<Keyboard>/a", "<Touchscreen>/press"},
                          {"<Gamepad>/buttonEast", "<Mouse>/leftButton"},
                          {"<Gamepad>/buttonNorth", "<Mouse>/rightButton"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shows) + ", then " + c.hides);
        push(c.shows);
        EXPECT_EQ(ringed(), Names{"PlayButton"});
        push(c.hides);
        EXPECT_EQ(ringed(), Names{}) << "the pointer was used last";
        frames(3);
        EXPECT_EQ(ringed(), Names{});
    }
    EXPECT_EQ(GameManager::CurrentState(), GameState::Menu) << "nothing above pressed a button";
    push("<Keyboard>/down");
    EXPECT_EQ(ringed(), Names{"LeaderboardButton"}) << "the focus moved on from Play, where it was kept";
}

}  // namespace
