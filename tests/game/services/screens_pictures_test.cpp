// The screens the services draw over the game, as a phone player sees them
// (360x800, 1080x1920): the leaderboard and achievement screens on solid
// panels with every line in words and readable, a full-screen ad with a
// close control that stands out, body text large enough to read and the
// prize its offer grants, and the menu's banner readable over its picture. The
// game's own scene on the offscreen backend, with its machines and the
// services in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/assets.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "online/platform_services.h"
#include "services/GoogleADSystem.h"
#include "services/OnlineServices.h"
#include "shared/StoredSettings.h"
#include "support/frame_pictures.h"
#include "support/offscreen_game.h"
#include "setup/game_setup.h"

namespace {

// Takes every posted run as a won level 1 (a score of 2), without playing it:
// the board's own rows are what these pictures are about.
class AnyRunWinsLevelOne final : public service::ReplayCheck {
public:
    service::ReplayVerdict check(std::string_view) const override { return {true, "", {true, 1, 7, 1, 100}}; }
};

struct Size {
    int width, height;
};

class ScreensPictures : public pictures::OffscreenGame<::testing::TestWithParam<Size>> {
protected:
    void SetUp() override {
        openBackend(GetParam().width, GetParam().height);
        if (HasFatalFailure()) return;
        startGame(
            "",
            [this](engine::Engine& e) {
                online::PlatformServicesDesc desc;
                desc.ads.latencySeconds = 0.002;
                desc.ads.countdownSeconds = 5;
                desc.defaultLeaderboard = "com.quernfold.zigzag";
                desc.shownBoardSetting = "__LEADERBOARDID";
                desc.replayCheck = std::make_shared<AnyRunWinsLevelOne>();
                services_.emplace(e, std::move(desc));
                OnlineServices::Bind(*services_);
                installReplayWatching(e, services_->games());
                machines_ = installStateMachines(e);
            },
            [this](engine::Engine&) { ASSERT_TRUE(machines_->check().ok()); });
    }
    // The services' workers go first, then the machines, then the engine.
    void stopGame() override {
        services_.reset();
        machines_.reset();
        OffscreenGame::stopGame();
    }
    // The screen's Close is drawn wholly above the strip the menu's banner
    // takes (the banner stays up while a service screen is open).
    void expectCloseAboveTheBanner(const std::string& close) {
        auto banner = engine_->assets().findTemplate("AdBanner");
        ASSERT_TRUE(banner.ok()) << banner.error();
        const engine::Layout* layout = (*banner)->root->getComponent<engine::Layout>();
        ASSERT_NE(layout, nullptr);
        const float w = static_cast<float>(GetParam().width), h = static_cast<float>(GetParam().height);
        const engine::ScreenRect strip =
            engine::placeInParent(*layout, engine::canvasRect(w, h), engine::layoutScale(w, h));
        const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, find(close));
        ASSERT_GT(drawn.count, 0) << close;
        EXPECT_LT(static_cast<float>(drawn.maxY + 1), strip.y + 0.5f)
            << close << " drawn down to row " << drawn.maxY << ", the banner starts at " << strip.y;
    }
    engine::GameObject* findOrNull(const std::string& name) { return engine_->scene().findObject(name); }
    engine::GameObject& find(const std::string& name) {
        engine::GameObject* o = findOrNull(name);
        if (!o) throw std::runtime_error("no object " + name);
        return *o;
    }
    std::string textOf(const std::string& name) {
        engine::GameObject* o = findOrNull(name);
        return o ? o->getComponent<engine::Text>()->text : "<missing>";
    }
    void click(const std::string& name) { find(name).getComponent<engine::Button>()->click(); }
    // Frames until `done` holds; the services answer on threads of their own.
    bool framesUntil(const std::function<bool()>& done, int most = 2000) {
        for (int i = 0; i < most; ++i) {
            if (done()) return true;
            engine_->runFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    }
    float width() const { return static_cast<float>(GetParam().width); }
    float height() const { return static_cast<float>(GetParam().height); }
    engine::ScreenRect rectOf(const std::string& name) {
        return engine::screenRect(find(name), width(), height()).value_or(engine::ScreenRect{});
    }
    // 12 pixels at 360 wide, as many more as the interface is scaled up here.
    float twelvePixels() const { return 12.0f * engine::layoutScale(width(), height()) / engine::layoutScale(360, 800); }

    // Every line of text drawn under `root`, active and not empty.
    std::vector<engine::Text*> textsIn(engine::GameObject& root) {
        std::vector<engine::Text*> out;
        std::vector<engine::GameObject*> all{&root};
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const auto& child : all[i]->children()) all.push_back(child.get());
            engine::Text* text = all[i]->getComponent<engine::Text>();
            if (text && !text->text.empty() && all[i]->activeInHierarchy()) out.push_back(text);
        }
        return out;
    }

    // The panel hides what lies under it: inside its rectangle (its round
    // corners aside) the pixels stay the same when the game behind changes.
    void expectSolid(const std::string& panel) {
        const engine::ScreenRect r = rectOf(panel);
        ASSERT_GT(r.width, 0);
        const pictures::Frame shown = pictures::drawNow(*backend_, *engine_);
        engine::GameObject& menu = find("Canvas");
        engine::GameObject& figure = find("Player");
        menu.setActiveSilently(false);
        figure.setActiveSilently(false);
        const pictures::Frame changed = pictures::drawNow(*backend_, *engine_);
        engine::GameObject& screen = *find(panel).parent();
        screen.setActiveSilently(false);
        const pictures::Frame bare = pictures::drawNow(*backend_, *engine_);
        screen.setActiveSilently(true);
        menu.setActiveSilently(true);
        figure.setActiveSilently(true);
        const float corner = 0.3f * std::min(r.width, r.height);
        int seen = 0, through = 0, behind = 0;
        for (int y = static_cast<int>(r.y) + 2; y < static_cast<int>(r.y + r.height) - 2; ++y)
            for (int x = static_cast<int>(r.x) + 2; x < static_cast<int>(r.x + r.width) - 2; ++x) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                const bool inCorner = (fx < r.x + corner || fx > r.x + r.width - corner) &&
                                      (fy < r.y + corner || fy > r.y + r.height - corner);
                if (inCorner) continue;
                const std::uint8_t *p = shown.at(x, y), *q = changed.at(x, y), *b = bare.at(x, y);
                const auto differ = [](const std::uint8_t* a, const std::uint8_t* c) {
                    return std::abs(a[0] - c[0]) + std::abs(a[1] - c[1]) + std::abs(a[2] - c[2]) > 6;
                };
                ++seen;
                if (differ(p, q)) ++through;
                if (differ(q, b)) ++behind;
            }
        EXPECT_GT(behind, seen / 10) << "the game behind the panel changed too little to tell";
        EXPECT_EQ(through, 0) << "pixels of the game behind showing through, of " << seen;
    }
    void expectReadable(engine::GameObject& root, float tallest) {
        const std::vector<engine::Text*> texts = textsIn(root);
        EXPECT_GE(texts.size(), 3u);
        for (engine::Text* text : texts) {
            SCOPED_TRACE(text->gameObject().name() + " \"" + text->text + "\"");
            const pictures::Ink ink = pictures::inkOf(*backend_, *engine_, *text);
            EXPECT_GE(ink.contrast, 4.5);
            EXPECT_GE(static_cast<float>(ink.height), tallest);
        }
    }

    // The share of what lies behind a light text's lines (the box its ink
    // covers, drawn without it) that is too light for 4.5:1 against the ink:
    // a text crossing a light part of a picture shows here even where the
    // average contrast of the whole line passes.
    double tooLightBehind(engine::Text& text) {
        const pictures::Frame with = pictures::drawNow(*backend_, *engine_);
        std::string line;
        line.swap(text.text);
        const pictures::Frame without = pictures::drawNow(*backend_, *engine_);
        line.swap(text.text);
        const pictures::Region r = pictures::difference(with, without);
        if (r.count == 0) return 1;
        double ink = 0;
        for (int y = r.minY; y <= r.maxY; ++y)
            for (int x = r.minX; x <= r.maxX; ++x) ink = std::max(ink, pictures::luminance(with.at(x, y)));
        int light = 0, all = 0;
        for (int y = r.minY; y <= r.maxY; ++y)
            for (int x = r.minX; x <= r.maxX; ++x, ++all)
                if (pictures::contrast(ink, pictures::luminance(without.at(x, y))) < 4.5) ++light;
        return static_cast<double>(light) / all;
    }

    std::optional<online::PlatformServices> services_;
    std::unique_ptr<engine::StateMachines> machines_;
};

TEST_P(ScreensPictures, TheLeaderboardAndAchievementScreensAreSolidAndSayEverythingInWords) {
    ASSERT_TRUE(framesUntil([&] { return services_->games().isSignedIn(); }));
    click("AchievementsButton");
    ASSERT_TRUE(framesUntil([&] {
        const std::string row = textOf("GamesServiceAchievementsRow0");
        return row != "Loading..." && row != "<missing>";
    }));
    {
        SCOPED_TRACE("achievements");
        EXPECT_EQ(textOf("GamesServiceAchievementsTitle"), "Achievements");
        // No goal reached yet: each listed by name, locked, with what it asks.
        EXPECT_EQ(textOf("GamesServiceAchievementsRow0"), "First door: Locked");
        EXPECT_EQ(textOf("GamesServiceAchievementsRow1"), "Win a level");
        EXPECT_EQ(textOf("GamesServiceAchievementsRow8"), "New look: Locked");
        expectSolid("GamesServiceAchievementsPanel");
        expectReadable(find("GamesServiceAchievements"), twelvePixels());
        expectCloseAboveTheBanner("GamesServiceAchievementsClose");
    }
    click("GamesServiceAchievementsClose");
    frames(2);
    click("LeaderboardButton");
    ASSERT_TRUE(framesUntil([&] {
        const std::string row = textOf("GamesServiceLeaderboardRow0");
        return row != "Loading..." && row != "<missing>";
    }));
    SCOPED_TRACE("leaderboard");
    EXPECT_EQ(textOf("GamesServiceLeaderboardTitle"), "Highest level");
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), "No scores yet");
    expectSolid("GamesServiceLeaderboardPanel");
    expectReadable(find("GamesServiceLeaderboard"), twelvePixels());
    expectCloseAboveTheBanner("GamesServiceLeaderboardClose");
}

// A row reached by a kept replay has a "Watch" button beside it, drawn on
// the panel inside its own box and clear of the row's line; a replay that
// cannot be played is said so on the screen.
TEST_P(ScreensPictures, ARowWithAReplayOffersWatchAndAFailedWatchIsToldOnTheScreen) {
    ASSERT_TRUE(framesUntil([&] { return services_->games().isSignedIn(); }));
    std::optional<bool> posted;
    services_->games().reportScore(2, "com.quernfold.zigzag", "not a replay this game reads",
                                   [&](bool ok) { posted = ok; });
    ASSERT_TRUE(framesUntil([&] { return posted.has_value(); }));
    ASSERT_TRUE(*posted);
    services_->games().showLeaderboardUI();
    ASSERT_TRUE(framesUntil([&] {
        const std::string row = textOf("GamesServiceLeaderboardRow0");
        return row != "Loading..." && row != "<missing>";
    }));
    EXPECT_EQ(textOf("GamesServiceLeaderboardRow0"), "> 1. You  2");
    engine::GameObject& watch = find("GamesServiceLeaderboardWatch0");
    ASSERT_TRUE(watch.activeInHierarchy());
    EXPECT_FALSE(find("GamesServiceLeaderboardWatch1").activeInHierarchy());  // an empty row
    EXPECT_EQ(textOf("GamesServiceLeaderboardWatch0Label"), "Watch");
    frames(2);
    pictures::withoutFocusLook(*backend_, *engine_);

    // What the button draws: the picture with it against the one without.
    const pictures::Frame with = pictures::drawNow(*backend_, *engine_);
    watch.setActiveSilently(false);
    const pictures::Frame without = pictures::drawNow(*backend_, *engine_);
    watch.setActiveSilently(true);
    const pictures::Region drawn = pictures::difference(with, without);
    const engine::ScreenRect box = rectOf("GamesServiceLeaderboardWatch0");
    ASSERT_GT(box.width, 0);
    EXPECT_TRUE(drawn.inside(box));
    EXPECT_GT(drawn.count, 0.4 * box.width * box.height);
    // Beside the row's line, not over it, and on the panel.
    const engine::ScreenRect line = rectOf("GamesServiceLeaderboardRow0");
    EXPECT_GE(box.x, line.x + line.width);
    const engine::ScreenRect panel = rectOf("GamesServiceLeaderboardPanel");
    EXPECT_LE(box.x + box.width, panel.x + panel.width);
    {
        SCOPED_TRACE("the button's word");
        const pictures::Ink ink = pictures::inkOf(
            *backend_, *engine_, *find("GamesServiceLeaderboardWatch0Label").getComponent<engine::Text>());
        EXPECT_GE(ink.contrast, 4.5);
        EXPECT_GE(static_cast<float>(ink.height), twelvePixels());
    }

    // The stored bytes are no replay of this game: the screen says so, in
    // a line as readable as the rows, and nothing starts.
    click("GamesServiceLeaderboardWatch0");
    ASSERT_TRUE(framesUntil([&] {
        const std::string said = textOf("GamesServiceLeaderboardMessage");
        return !said.empty() && said != "Loading the replay...";
    }));
    EXPECT_EQ(textOf("GamesServiceLeaderboardMessage"), "That replay is damaged");
    EXPECT_NE(findOrNull("GamesServiceLeaderboard"), nullptr);
    const pictures::Ink said =
        pictures::inkOf(*backend_, *engine_, *find("GamesServiceLeaderboardMessage").getComponent<engine::Text>());
    EXPECT_GE(said.contrast, 4.5);
    EXPECT_GE(static_cast<float>(said.height), twelvePixels());
}

TEST_P(ScreensPictures, AFullScreenAdsCloseControlStandsOutAndItsTextIsLargeEnough) {
    frames(3);
    click("StoreButton");
    ASSERT_TRUE(framesUntil([&] { return find("DiamondOffer").activeInHierarchy(); }));
    click("DiamondOffer");
    ASSERT_TRUE(framesUntil([&] { return findOrNull("AdRewarded") && !textOf("AdText").empty(); }));
    frames(2);
    pictures::withoutFocusLook(*backend_, *engine_);  // the close control itself, not the focus around it

    // The close control: its symbol against its own face, among the pixels
    // it covers, at least 4.5:1 between the lightest and the darkest tenth.
    engine::GameObject& closer = find("AdClose");
    const pictures::Frame frame = pictures::drawNow(*backend_, *engine_);
    closer.setActiveSilently(false);
    const pictures::Frame without = pictures::drawNow(*backend_, *engine_);
    closer.setActiveSilently(true);
    const pictures::Region drawn = pictures::difference(frame, without);
    const engine::ScreenRect close = rectOf("AdClose");
    EXPECT_TRUE(drawn.inside(close));
    EXPECT_GT(drawn.count, 0.4 * close.width * close.height);
    std::vector<double> light;
    for (int y = std::max(drawn.minY, 0); y <= drawn.maxY; ++y)
        for (int x = std::max(drawn.minX, 0); x <= drawn.maxX; ++x) {
            const std::uint8_t *p = frame.at(x, y), *q = without.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24)
                light.push_back(pictures::luminance(p));
        }
    std::sort(light.begin(), light.end());
    const std::size_t tenth = light.size() / 10;
    ASSERT_GT(tenth, 0u);
    double dark = 0, bright = 0;
    for (std::size_t i = 0; i < tenth; ++i) dark += light[i], bright += light[light.size() - 1 - i];
    const double n = static_cast<double>(tenth);
    EXPECT_GE(pictures::contrast(bright / n, dark / n), 4.5);

    // The body: every line of it at least 12 pixels tall at 360 wide.
    int lines = 0;
    for (const char* line : {"AdText", "AdText2", "AdText3"}) {
        if (textOf(line).empty()) continue;
        ++lines;
        SCOPED_TRACE(std::string(line) + " \"" + textOf(line) + "\"");
        const pictures::Ink ink = pictures::inkOf(*backend_, *engine_, *find(line).getComponent<engine::Text>());
        EXPECT_GE(static_cast<float>(ink.height), twelvePixels());
    }
    EXPECT_GE(lines, 1);
}

// The store's diamond offer: the ad it opens names, readably, the prize the
// offer grants, and watching it to the end grants just that.
TEST_P(ScreensPictures, TheRewardedAdNamesThePrizeItsOfferGrants) {
    frames(3);
    click("StoreButton");
    ASSERT_TRUE(framesUntil([&] { return find("DiamondOffer").activeInHierarchy(); }));
    const std::int32_t before = StoredSettings::GetInt("Diamonds", 0);
    click("DiamondOffer");
    ASSERT_TRUE(framesUntil([&] { return findOrNull("AdRewarded") && !textOf("AdPrize").empty(); }));
    frames(2);
    pictures::withoutFocusLook(*backend_, *engine_);
    EXPECT_EQ(textOf("AdPrize"), "Your prize: 5 diamonds");
    const pictures::Ink ink = pictures::inkOf(*backend_, *engine_, *find("AdPrize").getComponent<engine::Text>());
    EXPECT_GE(static_cast<float>(ink.height), twelvePixels());
    EXPECT_GE(ink.contrast, 4.5);
    EXPECT_LE(tooLightBehind(*find("AdPrize").getComponent<engine::Text>()), 0.02);
    // The countdown of 5 s, then the reward's way through the machines.
    ASSERT_TRUE(framesUntil([&] { return StoredSettings::GetInt("Diamonds", 0) != before; }, 3000));
    EXPECT_EQ(StoredSettings::GetInt("Diamonds", 0), before + 5);
}

// An interstitial's title and text stand out from its creative's picture,
// which runs a light path right behind them.
TEST_P(ScreensPictures, AnInterstitialsTextStandsOutFromItsPicture) {
    frames(3);
    auto* ads = dynamic_cast<GoogleADSystem*>(engine_->scene().findFirstOfClass("GoogleADSystem"));
    ASSERT_NE(ads, nullptr);
    ads->RequestInterstitial();
    ASSERT_TRUE(framesUntil([&] {
        if (findOrNull("AdInterstitial")) return !textOf("AdText").empty();
        ads->ShowInterstitial();  // not ready yet: says so, and the next frame tries again
        return false;
    }));
    frames(2);
    pictures::withoutFocusLook(*backend_, *engine_);
    int lines = 0;
    for (const char* line : {"AdTitle", "AdText", "AdText2", "AdText3"}) {
        if (textOf(line).empty()) continue;
        ++lines;
        SCOPED_TRACE(std::string(line) + " \"" + textOf(line) + "\"");
        const pictures::Ink ink = pictures::inkOf(*backend_, *engine_, *find(line).getComponent<engine::Text>());
        EXPECT_GE(static_cast<float>(ink.height), twelvePixels());
        EXPECT_GE(ink.contrast, 4.5);
        EXPECT_LE(tooLightBehind(*find(line).getComponent<engine::Text>()), 0.02);
    }
    EXPECT_GE(lines, 3);
}

// The menu's banner: its title and both lines of its text at least 12 pixels
// tall at 360 wide and 4.5:1 against the creative's picture behind them, all
// inside the strip.
TEST_P(ScreensPictures, TheBannersTextIsLargeEnoughToReadOverItsPicture) {
    ASSERT_TRUE(framesUntil([&] { return findOrNull("AdBanner") && !textOf("AdBannerText2").empty(); }));
    frames(2);
    pictures::withoutFocusLook(*backend_, *engine_);
    const engine::ScreenRect strip = rectOf("AdBanner");
    EXPECT_NEAR(strip.y + strip.height, height(), 1.0f);
    for (const char* line : {"AdBannerTitle", "AdBannerText", "AdBannerText2"}) {
        SCOPED_TRACE(std::string(line) + " \"" + textOf(line) + "\"");
        engine::Text& text = *find(line).getComponent<engine::Text>();
        const pictures::Ink ink = pictures::inkOf(*backend_, *engine_, text);
        EXPECT_GE(static_cast<float>(ink.height), twelvePixels());
        EXPECT_GE(ink.contrast, 4.5);
        EXPECT_LE(tooLightBehind(text), 0.02);
        std::string kept;
        kept.swap(text.text);
        const pictures::Frame without = pictures::drawNow(*backend_, *engine_);
        kept.swap(text.text);
        EXPECT_TRUE(pictures::difference(pictures::drawNow(*backend_, *engine_), without).inside(strip));
    }
    // The text is the creative's, the whole of it over the two lines.
    EXPECT_EQ(textOf("AdBannerText") + " " + textOf("AdBannerText2"), "Turn at the right moment. How far can you go?");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScreensPictures, ::testing::Values(Size{360, 800}, Size{1080, 1920}),
                         [](const auto& shape) {
                             return std::to_string(shape.param.width) + "x" + std::to_string(shape.param.height);
                         });

}  // namespace
