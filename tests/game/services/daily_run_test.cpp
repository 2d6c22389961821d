// The daily run end to end on the game's own scene, headless with the
// built-in player and the service in process: the menu's "Daily" button
// plays the day's level on the day's tiles, its first score reaches the day's
// board (the service ranks it only when the replay is that day's run), later
// runs of the day are practice, and the daily boards of today and yesterday
// open from the menu. The button itself is checked on a picture.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "runner_support.h"
#include "service/daily.hpp"
#include "trace_details.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

std::string today() {
    using namespace std::chrono;
    const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return service::daily::dateOfDay(service::daily::dayAt(now));
}

class DailyRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zigzag-daily-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        date = today();
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::string& name, const std::string& script, std::vector<std::string> extra) {
        std::ofstream(dir / (name + ".txt")) << script;
        std::vector<std::string> args = {"--headless", "--seed", "3", "--data-dir", (dir / "data").string(),
                                         "--trace", "--script", (dir / (name + ".txt")).string(),
                                         "--dump-state", (dir / (name + ".json")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::runZigzag(args);
    }
    nlohmann::json dump(const std::string& name) {
        std::ifstream in(dir / (name + ".json"));
        return nlohmann::json::parse(in);
    }
    static std::string textOf(const nlohmann::json& d, const std::string& object) {
        for (const auto& o : d["objects"])
            if (o["name"] == object && o.contains("text")) return o["text"];
        return "(no " + object + ")";
    }
    static std::vector<std::string> rows(const nlohmann::json& d) {
        std::vector<std::string> found;
        for (const auto& o : d["objects"]) {
            const std::string name = o["name"];
            if (name.starts_with("GamesServiceLeaderboardRow") && o.contains("text") && o["text"] != "")
                found.push_back(o["text"]);
        }
        return found;
    }
    // The lines of the trace whose details contain `part`.
    static int count(const std::string& trace, const std::string& part) {
        int n = 0;
        for (std::size_t at = trace.find(part); at != std::string::npos; at = trace.find(part, at + 1)) ++n;
        return n;
    }
    // The game time of the first reload after `marker` in a trace.
    static double reloadAfter(const std::string& trace, const std::string& marker) {
        const std::size_t from = trace.find(marker);
        if (from == std::string::npos) return -1;
        std::istringstream in(trace.substr(from));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            long frame = 0;
            double time = 0;
            std::string kind;
            if (words >> frame >> time >> kind && kind == "reload") return time;
        }
        return -1;
    }

    fs::path dir;
    std::string date;
};

TEST_F(DailyRun, TheFirstRunOfTheDayReachesItsBoardAndLaterRunsArePractice) {
    const std::string posted = "GamesService: score ";
    const std::string toDaily = " to the daily run of " + date + ": ok";
    const Outcome first = run("first", "0.2 click DailyButton\n", {"--autoplay", "--seconds", "100"});
    ASSERT_EQ(first.status, 0) << first.err;
    // One post, to today's board, taken by the service (which refuses a run
    // of other tiles or another level as "other level").
    ASSERT_EQ(count(first.out, toDaily), 1) << first.out;
    EXPECT_EQ(count(first.out, "setting dailyPosted " + date), 1);
    const std::size_t at = first.out.find(toDaily);
    const std::size_t lineStart = first.out.rfind(posted, at) + posted.size();
    const std::string score = first.out.substr(lineStart, at - lineStart);
    // The day's level (12 paths after the first) unlocks nothing: the built-in
    // player went on with level 1 afterwards.
    EXPECT_EQ(dump("first")["settings"]["levelHighest"], 2);
    const double dailyEnded = reloadAfter(first.out, toDaily);
    ASSERT_GT(dailyEnded, 0);

    // The day's board, then yesterday's, from the menu.
    const Outcome board = run("board", "0.5 click DailyBoardButton\n", {"--seconds", "2"});
    ASSERT_EQ(board.status, 0) << board.err;
    const auto boardDump = dump("board");
    EXPECT_EQ(textOf(boardDump, "GamesServiceLeaderboardTitle"), "Daily run " + date);
    const auto lines = rows(boardDump);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "> 1. You  " + score);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "You: rank 1 of 1, best " + score), lines.end());
    EXPECT_EQ(textOf(boardDump, "DailyButton"), "Practice");

    const auto day = service::daily::dayOf(date);
    const Outcome yesterday = run("yesterday", "0.5 click DailyYesterdayButton\n", {"--seconds", "2"});
    ASSERT_EQ(yesterday.status, 0) << yesterday.err;
    const auto yesterdayDump = dump("yesterday");
    EXPECT_EQ(textOf(yesterdayDump, "GamesServiceLeaderboardTitle"),
              "Daily run " + service::daily::dateOfDay(*day - 1));
    EXPECT_EQ(rows(yesterdayDump).front(), "No scores yet");

    // The same run again is practice: posted nowhere, and the menu says so.
    const Outcome again = run("again", "0.2 click DailyButton\n",
                              {"--autoplay", "--seconds", std::to_string(dailyEnded + 0.5)});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(count(again.out, " to the daily run of "), 0) << again.out;
    const auto againDump = dump("again");
    EXPECT_EQ(textOf(againDump, "ResultLine"), "Practice run: " + score + " points");
    EXPECT_EQ(textOf(againDump, "ResultDetail"), "Today's daily score is already posted");
    EXPECT_EQ(textOf(againDump, "DailyButton"), "Practice");
}

TEST_F(DailyRun, GivenUpWithEscapeTheDayIsNotUsedUp) {
    const Outcome r = run("escape", "0.2 click DailyButton\n2 key escape\n", {"--seconds", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "dailyPosted"), 0);
    const auto d = dump("escape");
    EXPECT_EQ(textOf(d, "DailyButton"), "Daily");
    // The menu offers the level it offered before, not the day's.
    EXPECT_NE(d["globals"]["levelPlaying"], 12);
    EXPECT_NE(textOf(d, "Level"), "Level 12");
}

// The button where the menu has room, at a phone's shape: left of the play
// button, clear of the banner; its word changes once the day is posted.
TEST_F(DailyRun, TheButtonIsOnTheMenuAndSaysPracticeOnceTheDayIsPosted) {
    constexpr int kW = 360, kH = 800;
    auto shot = [&](const std::string& name) {
        const std::string png = (dir / (name + ".png")).string();
        const Outcome r = run(name, "", {"--seconds", "1", "--window", "360x800", "--screenshot", png});
        EXPECT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0, c = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &c, 4);
        std::vector<unsigned char> rgba;
        if (pixels && w == kW && h == kH) rgba.assign(pixels, pixels + kW * kH * 4);
        stbi_image_free(pixels);
        return rgba;
    };
    // The button's box: 300x100 reference pixels centred 190 from the left
    // edge and 120 above 62% of the height, beside the play button; the
    // window shows 1/3 of a reference pixel.
    const int cy = kH * 62 / 100 - 120 / 3;
    const int x0 = 190 / 3 - 45, x1 = 190 / 3 + 45, y0 = cy - 13, y1 = cy + 13;
    auto count = [&](const std::vector<unsigned char>& p, auto pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(&p[static_cast<std::size_t>((y * kW + x) * 4)]) ? 1 : 0;
        return n;
    };
    auto light = [](const unsigned char* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; };
    auto dark = [](const unsigned char* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; };
    const auto fresh = shot("fresh");
    ASSERT_FALSE(fresh.empty());
    const int area = (x1 - x0) * (y1 - y0);
    EXPECT_GT(count(fresh, light), area / 3);  // the white button
    EXPECT_GT(count(fresh, dark), area / 20);  // and its word

    {
        // A day already posted, as the game stores it.
        const Outcome r = run("mark", "", {"--frames", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const fs::path settings = dir / "data" / "settings.json";
    ASSERT_TRUE(fs::exists(settings));
    nlohmann::json stored = nlohmann::json::parse(std::ifstream(settings));
    stored["dailyPosted"] = date;
    std::ofstream(settings) << stored.dump();
    const auto practice = shot("practice");
    ASSERT_FALSE(practice.empty());
    EXPECT_GT(count(practice, light), area / 3);
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = static_cast<std::size_t>((y * kW + x) * 4);
            changed += dark(&fresh[i]) != dark(&practice[i]) ? 1 : 0;
        }
    EXPECT_GT(changed, area / 40);  // "Daily" became "Practice"
}

}  // namespace
