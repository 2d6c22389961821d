// The hearts and the character store in a real window on an X server of the
// test's own, driven by real clicks (xdotool): with no heart the play
// button's place starts nothing, and the store browses and buys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/game_window.h"

namespace {

using namespace window_support;
using namespace std::chrono_literals;

constexpr std::int64_t kEpoch = 1'767'225'600;

class MachinesWindow : public GameWindow {
protected:
    void startGame(const std::string& settings) {
        GameWindow::startGame({"--epoch", std::to_string(kEpoch)}, settings);
    }
    std::size_t count(const std::string& what) const { return traced(what).size(); }
};

TEST_F(MachinesWindow, WithoutAHeartNoRunStartsAndTheStoreBuysWithRealClicks) {
    const auto at = centres({"PlayButton", "StoreButton", "CharacterNext", "BuyButton", "BackButton"});
    startGame(R"({"Hearts": 0, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + R"(, "Coins": 300})");
    click(at.at("PlayButton"));  // where the play button stands when there is a heart
    click(at.at("StoreButton"));
    ASSERT_TRUE(waitFor("state Store Closed Browse"));
    // Clicks are handled in order: the one before the store's found no play button.
    EXPECT_EQ(count("event RunPlayerGraphics"), 0u) << "no run without a heart";
    click(at.at("CharacterNext"));
    ASSERT_TRUE(waitFor("state Store Browse ForSale"));
    click(at.at("BuyButton"));
    ASSERT_TRUE(waitFor("setting Coins 50")) << "Mint costs 250 coins";
    EXPECT_TRUE(waitFor("setting CharacterActive 1"));
    click(at.at("BackButton"));
    EXPECT_TRUE(waitFor("state Store Active Closed"));
}

TEST_F(MachinesWindow, TheLastHeartStartsARunWithARealClick) {
    const auto at = centres({"PlayButton"});
    startGame(R"({"Hearts": 1, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + "}");
    click(at.at("PlayButton"));
    ASSERT_TRUE(waitFor("event RunPlayerGraphics"));
    EXPECT_TRUE(waitFor("setting Hearts 0"));
    EXPECT_TRUE(waitFor("state Hearts Check Empty"));
}

}  // namespace
