// The service options of the command line end to end on the game's own
// scene: --ads and --services are checked before the first frame, nothing
// is asked of the ad network until the scene asks, the leaderboard id is
// stored one frame after start-up, and the player's token never leaves the
// settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/runner.h"
#include "runner_support.h"
#include "trace_details.h"

namespace {

namespace fs = std::filesystem;

using test_support::Outcome;

class ServicesCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zigzag-services-cli-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    Outcome run(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--headless", "--seed", "3", "--data-dir", (dir / "data").string(), "--trace"};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::runZigzag(args);
    }
    fs::path dir;
};

TEST_F(ServicesCli, ABadAdsFileOrServiceAddressIsExitTwoBeforeAnyFrame) {
    write("ads.json", R"({ "rewarded": { "canShow": "sometimes" } })");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--ads", (dir / "ads.json").string()},
         "--ads: " + (dir / "ads.json").string() + ": rewarded: bad or unknown field 'canShow'\n"},
        {{"--ads", (dir / "missing.json").string()},
         "--ads: " + (dir / "missing.json").string() + ": cannot read the file\n"},
        {{"--services", "localhost:8080"},
         "zigzag: --services: 'localhost:8080' is not an http or https address (see --help)\n"},
    };
    for (const auto& [args, error] : cases) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--frames", "5"});
        const Outcome r = run(all);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, error);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "data" / "settings.json"));
    }
}

TEST_F(ServicesCli, TheGameSceneStartsItsServices) {
    write("script.txt", "0.1 call GoogleADSystem ShowInterstitial\n");
    const Outcome r = run({"--frames", "120", "--script", (dir / "script.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto logs = test_support::tracedDetails(r.out, "log");
    // The scene's machines ask for the menu's banner and a rewarded ad at once.
    for (const char* line : {"Creating banner view", "Banner view created.", "Loading banner ad.", "BANNER SHOW",
                             "Loading the rewarded ad."})
        EXPECT_EQ(std::count(logs.begin(), logs.end(), line), 1) << line;
    EXPECT_EQ(test_support::tracedDetails(r.out, "error"),
              std::vector<std::string>{"Interstitial ad is not ready yet."});
    // Frame 1 stores the leaderboard id, frame 2 starts the one sign-in.
    EXPECT_NE(r.out.find("\n1 0.017 log setting leaderboard id = com.quernfold.zigzag\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n2 0.033 log GamesService: signing in\n"), std::string::npos);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "AuthAndroid success = True"), 1);
}

// A token kept from an earlier session stays out of the trace and the dump.
TEST_F(ServicesCli, TheStoredTokenIsNeverShown) {
    const std::string token = "5f1c0ffee5f1c0ffee5f1c0ffee5f1c0ffee5f1c0ffee5f1c0ffee5f1c0ffee0";
    fs::create_directories(dir / "data");
    write("data/settings.json", R"({ "__GamesServiceToken": ")" + token + R"(", "levelHighest": 3 })");
    const Outcome r = run({"--frames", "60", "--dump-state", (dir / "dump.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(token), std::string::npos);
    EXPECT_EQ(r.err.find(token), std::string::npos);
    std::ifstream dumpFile(dir / "dump.json");
    const auto dump = nlohmann::json::parse(dumpFile);
    EXPECT_EQ(dump["settings"]["__GamesServiceToken"], "(hidden)");
    EXPECT_EQ(dump["settings"]["levelHighest"], 3);
}

// The player's side, through the scene's machines: in the store, the
// diamond offer plays a rewarded ad to its end and pays 5 diamonds; back in
// the menu the leaderboard and achievements buttons open the service's
// screens. Headless answers land in fixed frames, so the same run traces the
// same.
TEST_F(ServicesCli, FromTheStoreARewardedAdAndFromTheMenuTheTwoScreens) {
    write("ads.json", R"({ "latency": 0.05, "countdown": 2 })");
    write("script.txt",
          "0.5 click StoreButton\n"
          "1 click DiamondOffer\n"
          "4 click AdClose\n"
          "4.5 click BackButton\n"
          "5 click LeaderboardButton\n"
          "5.5 click GamesServiceLeaderboardClose\n"
          "6 click AchievementsButton\n");
    const std::vector<std::string> args = {"--seconds",    "7",
                                           "--ads",        (dir / "ads.json").string(),
                                           "--script",     (dir / "script.txt").string(),
                                           "--dump-state", (dir / "dump.json").string()};
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rewarded;
    for (const auto& e : test_support::tracedDetails(r.out, "event"))
        if (e.starts_with("Rewarded_AD_") || e == "Reward_Player" || e == "Offer_Diamonds") rewarded.push_back(e);
    EXPECT_EQ(rewarded, (std::vector<std::string>{"Rewarded_AD_Ready", "Offer_Diamonds", "Rewarded_AD_Opened",
                                                  "Reward_Player", "Rewarded_AD_Closed", "Rewarded_AD_Ready"}));
    std::ifstream dumpFile(dir / "dump.json");
    const auto dump = nlohmann::json::parse(dumpFile);
    EXPECT_EQ(dump["settings"]["Diamonds"], 5);
    // The achievements screen is still open at the end, filled in; the
    // leaderboard screen was closed.
    bool achievements = false, leaderboard = false;
    for (const auto& o : dump["objects"]) {
        achievements = achievements || o["name"] == "GamesServiceAchievements";
        leaderboard = leaderboard || o["name"] == "GamesServiceLeaderboard";
        if (o["name"] == "GamesServiceAchievementsRow0") {
            EXPECT_EQ(o["text"], "First door: Locked");  // the game's goals, reached or not
        }
    }
    EXPECT_TRUE(achievements);
    EXPECT_FALSE(leaderboard);

    fs::remove_all(dir / "data");
    const Outcome again = run(args);
    EXPECT_EQ(again.out, r.out);
}

}  // namespace
