// The store and the menu as a player holding a phone (360x640, 360x800,
// 390x844, 1080x1920) or sitting at a desktop window (1280x720) sees them,
// read as pixels of frames the offscreen backend draws with the scene's
// machines running: the browsed character stands in a free spot of the
// store, undimmed and in its own colours, and every line of text stands out
// from what lies behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "support/frame_pictures.h"
#include "support/offscreen_game.h"
#include "setup/game_setup.h"

namespace {

constexpr std::int64_t kNow = 1'767'225'600;

struct Size {
    int width, height;
};

class StorePictures : public pictures::OffscreenGame<::testing::TestWithParam<Size>> {
protected:
    void SetUp() override {
        openBackend(GetParam().width, GetParam().height);
        if (HasFatalFailure()) return;
        startGame(
            R"({"Coins": 10})",
            [this](engine::Engine& e) {
                machines_ = installStateMachines(e);
                machines_->setRealClock([] { return kNow; });
            },
            [this](engine::Engine&) { ASSERT_TRUE(machines_->check().ok()); });
        frames(3);
    }
    void stopGame() override {
        machines_.reset();
        OffscreenGame::stopGame();
    }
    engine::GameObject& find(const std::string& name) {
        engine::GameObject* o = engine_->scene().findObject(name);
        if (!o) throw std::runtime_error("no object " + name);
        return *o;
    }
    void click(const std::string& name) { find(name).getComponent<engine::Button>()->click(); }
    engine::ScreenRect rectOf(const std::string& name) {
        return engine::screenRect(find(name), static_cast<float>(GetParam().width),
                                  static_cast<float>(GetParam().height))
            .value_or(engine::ScreenRect{});
    }
    // Every line of text drawn now: active, laid out and not empty.
    std::vector<engine::Text*> drawnTexts() {
        std::vector<engine::Text*> out;
        std::vector<engine::GameObject*> all;
        for (const auto& root : engine_->scene().roots()) all.push_back(root.get());
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const auto& child : all[i]->children()) all.push_back(child.get());
            engine::Text* text = all[i]->getComponent<engine::Text>();
            if (text && !text->text.empty() && all[i]->activeInHierarchy() &&
                all[i]->getComponent<engine::Layout>())
                out.push_back(text);
        }
        return out;
    }
    void expectEveryTextReadable(const char* screen) {
        const std::vector<engine::Text*> texts = drawnTexts();
        EXPECT_GE(texts.size(), 4u) << screen;
        for (engine::Text* text : texts) {
            const pictures::Ink ink = pictures::inkOf(*backend_, *engine_, *text);
            EXPECT_GE(ink.contrast, 4.5) << screen << ": " << text->gameObject().name() << " \"" << text->text
                                         << "\"";
        }
    }

    std::unique_ptr<engine::StateMachines> machines_;
};

// Chromaticity: each channel's share of the three.
std::array<double, 3> chroma(double r, double g, double b) {
    const double sum = std::max(r + g + b, 1e-9);
    return {r / sum, g / sum, b / sum};
}

TEST_P(StorePictures, TheBrowsedFigureStandsUndimmedInItsOwnColoursInAFreeSpotOfTheStore) {
    struct Case {
        int steps;  // presses of the forward arrow from the active character
        const char* name;
        const char* body;  // the look's body material
    };
    const Case cases[] = {{1, "Mint", "CharacterMint"}, {3, "Cobalt", "CharacterCobalt"}, {5, "Gold", "CharacterGold"}};
    click("StoreButton");
    int at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (; at < c.steps; ++at) click("CharacterNext");
        frames(2);
        ASSERT_EQ(find("CharacterName").getComponent<engine::Text>()->text, c.name);

        engine::GameObject& figure = find("Player");
        const pictures::Frame shown = pictures::drawNow(*backend_, *engine_);
        figure.setActiveSilently(false);
        const pictures::Frame noFigure = pictures::drawNow(*backend_, *engine_);
        figure.setActiveSilently(true);
        engine::GameObject& store = find("CharacterMenu");
        store.setActiveSilently(false);
        const pictures::Frame noStore = pictures::drawNow(*backend_, *engine_);
        store.setActiveSilently(true);

        // Drawn large enough to tell, inside the spot the store keeps for it.
        const pictures::Region drawn = pictures::difference(shown, noFigure);
        const engine::ScreenRect spot = rectOf("CharacterMenuNode");
        ASSERT_GT(spot.height, 0);
        EXPECT_GT(drawn.count, 0.04 * spot.width * spot.height);
        EXPECT_TRUE(drawn.inside(spot)) << "drawn over " << drawn.minX << "," << drawn.minY << " - " << drawn.maxX
                                        << "," << drawn.maxY;

        // Nothing of the store (backdrop, buttons, text) lies over it: its
        // pixels are the ones drawn with the store switched off.
        int covered = 0;
        std::vector<std::array<double, 3>> shares;
        for (int y = std::max(drawn.minY, 0); y <= drawn.maxY; ++y)
            for (int x = std::max(drawn.minX, 0); x <= drawn.maxX; ++x) {
                const std::uint8_t *p = shown.at(x, y), *q = noFigure.at(x, y), *r = noStore.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 24) continue;
                if (std::abs(p[0] - r[0]) + std::abs(p[1] - r[1]) + std::abs(p[2] - r[2]) > 6) ++covered;
                shares.push_back(chroma(p[0], p[1], p[2]));
            }
        EXPECT_EQ(covered, 0) << "figure pixels the store draws over, of " << drawn.count;

        // In the look's colours: the middle of the figure's chromaticities is
        // the body material's.
        auto material = engine_->assets().findMaterial(c.body);
        ASSERT_TRUE(material.ok()) << material.error();
        const engine::Color m = (*material)->color;
        const auto want = chroma(m.x, m.y, m.z);
        ASSERT_FALSE(shares.empty());
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<double> v;
            for (const auto& s : shares) v.push_back(s[static_cast<std::size_t>(channel)]);
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            EXPECT_NEAR(v[v.size() / 2], want[static_cast<std::size_t>(channel)], 0.06) << "channel " << channel;
        }
    }
}

TEST_P(StorePictures, EveryLineOfTheMenuAndTheStoreStandsOutFromWhatLiesBehindIt) {
    expectEveryTextReadable("menu");
    click("StoreButton");
    engine_->broadcast("Rewarded_AD_Ready");  // brings the store's diamond offer
    frames(2);
    ASSERT_TRUE(find("DiamondOffer").activeInHierarchy());
    ASSERT_TRUE(find("BuyCoinsSmall").activeInHierarchy());
    expectEveryTextReadable("store");
}

INSTANTIATE_TEST_SUITE_P(Shapes, StorePictures,
                         ::testing::Values(Size{360, 640}, Size{360, 800}, Size{390, 844}, Size{1080, 1920},
                                           Size{1280, 720}),
                         [](const auto& shape) {
                             return std::to_string(shape.param.width) + "x" + std::to_string(shape.param.height);
                         });

}  // namespace
