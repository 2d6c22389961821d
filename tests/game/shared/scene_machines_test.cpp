// The game's own scene machines end to end, through the command line with
// scripts, the trace and the state dump: hearts, the character store, the
// wallet's packs, the rewarded offers and the interstitial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run/GlobalValue.h"
#include "shared/SceneMachines.h"
#include "support/runner_support.h"
#include "support/trace_details.h"

namespace {

using test_support::Outcome;
using test_support::TempDir;
using Json = nlohmann::ordered_json;

constexpr std::int64_t kEpoch = 1'767'225'600;  // the real clock's start in these runs

class SceneMachines : public ::testing::Test {
protected:
    // Runs the game's scene headless for `seconds` of game time with the
    // real clock starting at `epoch`, from `settings` (kept from the last run when empty).
    // `ads`: the ad layer's behaviour (a JSON object for --ads), when not the default.
    Outcome run(const std::string& script, double seconds, std::int64_t epoch = kEpoch,
                const std::string& settings = "", const std::string& ads = "") {
        if (!settings.empty()) test_support::writeFile(dir / "data" / "settings.json", settings);
        test_support::writeFile(dir / "script.txt", script);
        GlobalValue::ResetForTests();  // each run as a fresh process starts
        std::vector<std::string> args{"--headless", "--seed", "5", "--trace", "--data-dir", (dir / "data").string(),
                                      "--script", (dir / "script.txt").string(), "--seconds", std::to_string(seconds),
                                      "--epoch", std::to_string(epoch), "--dump-state", (dir / "dump.json").string()};
        if (!ads.empty()) {
            test_support::writeFile(dir / "ads.json", ads);
            args.insert(args.end(), {"--ads", (dir / "ads.json").string()});
        }
        Outcome r = test_support::runZigzag(args);
        EXPECT_EQ(r.status, 0) << r.err;
        dump = Json::parse(test_support::readFile(dir / "dump.json"));
        return r;
    }
    const Json& object(const std::string& name) const {
        for (const Json& o : dump["objects"])
            if (o["name"] == name) return o;
        ADD_FAILURE() << "no object " << name;
        static const Json none;
        return none;
    }
    std::string text(const std::string& name) const { return object(name).value("text", "(no text)"); }
    bool active(const std::string& name) const { return object(name)["active"].get<bool>(); }
    Json setting(const std::string& key) const { return dump["settings"].value(key, Json()); }
    std::string state(const std::string& machine) const { return dump["machines"][machine]["state"]; }
    static std::vector<std::string> traced(const Outcome& r, const char* kind) {
        return test_support::tracedDetails(r.out, kind);
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TempDir dir;
    Json dump;  // the state dump of the last run
};

TEST_F(SceneMachines, ARunCostsAHeartAndNoneStartsWithoutOne) {
    const Outcome first = run("0.5 click PlayButton\n", 1, kEpoch, R"({"Hearts": 1})");
    EXPECT_EQ(setting("Hearts"), 0);
    EXPECT_EQ(setting("HeartsNextAt"), kEpoch + 180) << "the refill clock starts when a heart is spent";
    EXPECT_EQ(dump["state"], "Playing");
    EXPECT_TRUE(has(traced(first, "state"), "Banner Menu Hidden")) << "no banner during a run";

    // The next start-up: no heart, so no play button; the wait and the offer slot instead.
    const Outcome second = run("0.5 click PlayButton\n", 1, kEpoch + 60);
    EXPECT_EQ(dump["state"], "Menu");
    EXPECT_FALSE(active("PlayButton"));
    EXPECT_TRUE(active("NoHearts"));
    EXPECT_EQ(text("HeartTimer"), "Next heart in 2:00");
    EXPECT_EQ(text("Hearts"), "Hearts 0/5");
    EXPECT_TRUE(active("RefillOffer")) << "a rewarded ad has loaded: a refill is offered";
    EXPECT_TRUE(has(traced(second, "error"), "script: line 1: the button on 'PlayButton' is switched off"));
    EXPECT_FALSE(has(traced(second, "event"), "HEARTS_MINUS"));
}

TEST_F(SceneMachines, HeartsRefillOverRealTimeAcrossARestartAndAClockSetBackWaitsOneRefillAtMost) {
    const std::string start = R"({"Hearts": 2, "HeartsNextAt": )" + std::to_string(kEpoch + 180) + "}";
    run("", 0.1, kEpoch + 100, start);
    EXPECT_EQ(setting("HeartsNextAt"), kEpoch + 180) << "a wait within one refill stays as it was";
    // The clock set back a year: nothing is granted, and the next heart is
    // one refill away, not a year.
    const std::int64_t back = kEpoch - 365 * 86'400;
    run("", 0.1, back);
    EXPECT_EQ(setting("Hearts"), 2);
    EXPECT_EQ(setting("HeartsNextAt"), back + 180);
    EXPECT_EQ(state("Hearts"), "Refilling");
    EXPECT_EQ(text("Hearts"), "Hearts 2/5   next in 3:00");

    run("", 0.1, back + 179);
    EXPECT_EQ(setting("Hearts"), 2);

    // Seven minutes later (the game closed meanwhile): two hearts came, the third is on its way.
    run("", 0.1, back + 420);
    EXPECT_EQ(setting("Hearts"), 4);
    EXPECT_EQ(setting("HeartsNextAt"), back + 540);

    run("", 0.1, back + 100'000);
    EXPECT_EQ(setting("Hearts"), 5) << "never more than the maximum";
    EXPECT_EQ(state("Hearts"), "Full");
}

// Unix time passes 2^31 - 1 at 2038-01-19 03:14:07 UTC: the refill's time is
// kept past it, and hearts still come one per refill, not one per frame.
TEST_F(SceneMachines, HeartsRefillOnePerRefillAroundAndAfter2038) {
    constexpr std::int64_t kLast32 = 2'147'483'647;
    const std::int64_t before = kLast32 - 100;  // 03:12:27
    run("", 0.1, before, R"({"Hearts": 2})");
    EXPECT_EQ(setting("HeartsNextAt"), before + 180) << "past 32 bits, kept whole";
    EXPECT_EQ(text("Hearts"), "Hearts 2/5   next in 3:00");

    run("", 0.5, kLast32 + 10);  // the game opened again after the limit: the wait goes on
    EXPECT_EQ(setting("Hearts"), 2);
    EXPECT_EQ(text("Hearts"), "Hearts 2/5   next in 1:10");
    run("", 0.5, before + 180);
    EXPECT_EQ(setting("Hearts"), 3);
    EXPECT_EQ(setting("HeartsNextAt"), before + 360);

    // Years later, playing: a run costs one heart and its refill is 3 minutes away.
    const std::int64_t later = kLast32 + 5 * 365 * 86'400;
    run("0.5 click PlayButton\n", 1, later, R"({"Hearts": 5})");
    EXPECT_EQ(setting("Hearts"), 4);
    EXPECT_EQ(setting("HeartsNextAt"), later + 180);
    run("", 0.1, later + 60);
    EXPECT_EQ(setting("Hearts"), 4) << "no heart before its time";
    EXPECT_EQ(text("Hearts"), "Hearts 4/5   next in 2:00");
}

TEST_F(SceneMachines, PickupsAndWinsGiveHeartsBack) {
    run("0.5 click PlayButton\n1.0 call EventSender Send Heart_Collected\n", 1.5, kEpoch, R"({"Hearts": 3})");
    EXPECT_EQ(setting("Hearts"), 3);
    run("0.5 click PlayButton\n1.0 call GameManager GameSuccess\n", 1.2);
    EXPECT_EQ(setting("Hearts"), 3) << "a won level costs no heart";
}

TEST_F(SceneMachines, BuyingWithEnoughAndWithTooLittle) {
    run("0.1 click StoreButton\n"
        "0.2 click CharacterNext\n"  // Mint, 250 coins
        "0.3 click BuyButton\n",
        0.5, kEpoch, R"({"Coins": 300})");
    EXPECT_EQ(setting("Coins"), 50);
    EXPECT_EQ(setting("CharactersOwned"), 3);
    EXPECT_EQ(setting("CharacterActive"), 1);
    EXPECT_EQ(text("CharacterName"), "Mint");
    EXPECT_EQ(text("CharacterPrice"), "In use");
    EXPECT_EQ(text("StoreMessage"), "Mint is yours");

    run("0.1 click StoreButton\n"
        "0.2 click CharacterNext\n"  // Sunset, 750 coins
        "0.3 click BuyButton\n",
        0.5);
    EXPECT_EQ(setting("Coins"), 50);
    EXPECT_EQ(setting("CharactersOwned"), 3);
    EXPECT_EQ(text("StoreMessage"), "700 more coins needed: try a coin pack");
    EXPECT_TRUE(active("BuyButton"));

    run("0.1 click StoreButton\n"
        "0.2 click CharacterPrev\n"
        "0.3 click CharacterPrev\n"  // back past Classic to Gold, 40 diamonds
        "0.4 click BuyButton\n"
        "0.5 click BuyCoinsSmall\n",
        0.7, kEpoch, R"({"Coins": 50, "Diamonds": 1, "CharactersOwned": 3, "CharacterActive": 1})");
    EXPECT_EQ(text("CharacterName"), "Gold");
    EXPECT_EQ(setting("Diamonds"), 0) << "the small coin pack, paid for";
    EXPECT_EQ(setting("Coins"), 1050);
    EXPECT_EQ(text("StoreMessage"), "Coins added");
    EXPECT_EQ(text("Balance"), "1050 coins   0 diamonds");

    run("0.1 click StoreButton\n0.2 click BuyCoinsSmall\n0.3 click CharacterPrev\n0.4 click CharacterPrev\n"
        "0.5 click BuyButton\n",
        0.6);
    EXPECT_EQ(setting("Coins"), 1050) << "no pack without the diamonds";
    EXPECT_EQ(text("StoreMessage"), "40 more diamonds needed: watch an ad");
}

TEST_F(SceneMachines, TheActiveCharacterIsWornOnTheFigure) {
    run("0.1 click StoreButton\n0.2 click CharacterPrev\n0.3 click CharacterPrev\n"  // Ruby: a cube, 15 diamonds
        "0.4 click BuyButton\n0.5 click BackButton\n0.6 click PlayButton\n",
        0.8, kEpoch, R"({"Diamonds": 20})");
    EXPECT_EQ(setting("Diamonds"), 5);
    EXPECT_EQ(setting("CharacterActive"), 4);
    auto look = [&] {
        const Json& renderer = object("Player")["components"]["Renderer"];
        const Json& nose = object("Nose")["components"]["Renderer"];
        return renderer["sharedMaterial"].get<std::string>() + " " + renderer["mesh"].get<std::string>() + " " +
               nose["sharedMaterial"].get<std::string>();
    };
    EXPECT_EQ(look(), "CharacterRuby cube AccentLight");

    // Browsing tries characters on; closing the store puts the active one back.
    run("0.1 click StoreButton\n0.2 click CharacterNext\n", 0.3);
    EXPECT_EQ(look(), "CharacterGold sphere AccentDark");
    run("0.1 click StoreButton\n0.2 click CharacterNext\n0.3 click BackButton\n0.4 click PlayButton\n", 0.5);
    EXPECT_EQ(look(), "CharacterRuby cube AccentLight");
    EXPECT_EQ(dump["state"], "Playing");
}

TEST_F(SceneMachines, TheInterstitialComesAfterEveryThirdLostRunAndNeverAtALevelStart) {
    // The third lost run: counted as the run ends, shown a second into the menu that follows.
    const Outcome lost =
        run("0.5 click PlayButton\n0.6 call GameManager GameOver\n", 3, kEpoch, R"({"LostRunsSinceAd": 2})");
    const auto states = traced(lost, "state");
    EXPECT_TRUE(has(states, "Run Running Lost"));
    EXPECT_TRUE(has(states, "Interstitial Start Due"));
    EXPECT_TRUE(has(states, "Interstitial Due Showing"));
    EXPECT_EQ(setting("LostRunsSinceAd"), 0);

    // Play pressed before it shows: the run starts and no interstitial comes.
    const Outcome quick = run("0.5 click PlayButton\n", 3, kEpoch, R"({"LostRunsSinceAd": 3})");
    EXPECT_TRUE(has(traced(quick, "state"), "Interstitial Due Waiting"));
    EXPECT_FALSE(has(traced(quick, "state"), "Interstitial Due Showing"));
    EXPECT_EQ(setting("LostRunsSinceAd"), 3);
}

TEST_F(SceneMachines, ARewardIsGrantedOnlyOnRewardPlayer) {
    // The rewarded ad really loads (in well under a second); the screen's
    // events after the click are the script's.
    run("1.0 click RefillOffer\n"
        "1.1 call EventSender Send Rewarded_AD_Opened\n"
        "1.2 call EventSender Send Rewarded_AD_Closed\n",  // closed before the reward
        1.3, kEpoch, R"({"Hearts": 0, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + "}");
    EXPECT_EQ(setting("Hearts"), 0);
    EXPECT_EQ(state("Rewarded"), "Loading");
    EXPECT_FALSE(active("RefillOffer"));

    run("1.0 click RefillOffer\n"
        "1.1 call EventSender Send Rewarded_AD_Opened\n"
        "1.2 call EventSender Send Reward_Player\n"
        "1.3 call EventSender Send Rewarded_AD_Closed\n"
        "1.4 call EventSender Send Reward_Player\n",  // a stray second report: nothing
        1.5);
    EXPECT_EQ(setting("Hearts"), 5);
    EXPECT_TRUE(active("PlayButton"));

    // Nothing to show (no ad loaded yet): the machine hears it at once and
    // loads again instead of waiting.
    const Outcome early = run("0.1 call EventSender Send Rewarded_AD_Ready\n0.12 click RefillOffer\n", 0.2, kEpoch,
                              R"({"Hearts": 0, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + "}");
    EXPECT_TRUE(has(traced(early, "event"), "Rewarded_AD_Failed"));
    EXPECT_TRUE(has(traced(early, "state"), "Rewarded Showing Loading"));

    // An ad slow to open: the ad layer takes six seconds for each step, so
    // "opened" comes six seconds after the show. The ad is waited for, not
    // given up on (and destroyed) while it opens, and its reward counts.
    const Outcome slow = run("6.5 click RefillOffer\n", 14, kEpoch,
                             R"({"Hearts": 0, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + "}",
                             R"({"latency": 6, "countdown": 1})");
    const auto slowStates = traced(slow, "state");
    ASSERT_TRUE(has(slowStates, "Rewarded Ready Showing"));
    EXPECT_TRUE(has(slowStates, "Rewarded Showing Watching"));
    EXPECT_FALSE(has(slowStates, "Rewarded Showing Loading")) << "the ad was given up while it was opening";
    EXPECT_TRUE(has(traced(slow, "event"), "Reward_Player"));
    EXPECT_EQ(setting("Hearts"), 5);
    EXPECT_EQ(state("Rewarded"), "Watching") << "still on screen until it is closed";

    // The diamond offer in the store, hidden again when no ad is ready.
    const std::string ready = "call EventSender Send Rewarded_AD_Ready\n";
    run("0.1 click StoreButton\n0.2 " + ready + "0.3 click DiamondOffer\n0.4 call EventSender Send Reward_Player\n" +
            "0.5 call EventSender Send Rewarded_AD_Closed\n0.6 " + ready +
            "0.7 call EventSender Send Rewarded_AD_NotReady\n",
        0.8, kEpoch, R"({"Diamonds": 1})");
    EXPECT_EQ(setting("Diamonds"), 6);
    EXPECT_FALSE(active("DiamondOffer"));
    EXPECT_EQ(state("Rewarded"), "Unavailable");
}

TEST_F(SceneMachines, AWinReportsTheHighestLevelAndTheAchievementsItEarns) {
    const Outcome r = run("0.3 click LeaderboardButton\n0.5 click PlayButton\n1.0 call GameManager GameSuccess\n", 1.5,
                          kEpoch, R"({"levelHighest": 5, "Coins": 1200})");
    const auto logged = traced(r, "log");
    // Level 5 won: 6 is now the highest level reached.
    EXPECT_TRUE(has(logged, "GamesService: score 6 to 'com.quernfold.zigzag': ok"));
    EXPECT_TRUE(has(logged, "Update Score Success"));
    for (const char* id : {"first_win", "level_5", "coins_1000"})
        EXPECT_TRUE(has(logged, std::string("GamesService: progress 100.0 of '") + id + "': ok")) << id;
    EXPECT_FALSE(has(logged, "GamesService: progress 100.0 of 'level_10': ok"));
    // The menu's "Top" button opens the games service's leaderboard screen.
    EXPECT_TRUE(has(traced(r, "event"), "Show_Leaderboard"));
    EXPECT_TRUE(r.out.find("spawn ") != std::string::npos &&
                r.out.find(" GamesServiceLeaderboard ") != std::string::npos);
}

// Every event the game's components send reaches a transition of the game's scene.
TEST(SceneMachineEvents, EveryEventTheGameSendsHasAListener) {
    const Json scene =
        Json::parse(test_support::readFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json"));
    std::vector<std::string> heard;
    for (const Json& machine : scene["machines"])
        for (const auto& [name, state] : machine["states"].items())
            for (const Json& t : state.value("transitions", Json::array()))
                if (t.contains("on")) heard.push_back(t["on"]);
    const engine::MachineCatalog catalog = makeSceneMachineCatalog();
    ASSERT_EQ(catalog.events().size(), 16u);
    for (const std::string& event : catalog.events())
        EXPECT_NE(std::find(heard.begin(), heard.end(), event), heard.end()) << event << " has no listener";
}

TEST_F(SceneMachines, ABadMachineStopsTheStartWithOneLine) {
    test_support::writeFile(dir / "bad.json", R"({ "name": "bad", "objects": [],
        "machines": [ { "name": "Hearts", "initial": "Full", "states": {
            "Full": { "transitions": [ { "on": "HEARTS_MINUS", "to": "Ful" } ] } } } ] })");
    const Outcome r = test_support::runZigzag(
        {"--headless", "--frames", "3", "--data-dir", (dir / "data").string(), "--scene", (dir / "bad.json").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "machines: " + (dir / "bad.json").string() +
                         ": machine 'Hearts': state 'Full': transition 0: unknown state 'Ful'\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "settings.json"));
}

}  // namespace
