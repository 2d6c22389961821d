// An ad's text wrapped over the lines its overlay has for it, and the words
// the service screens use in place of ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/ad_overlay.h"
#include "online/games_service.h"

namespace {

using Lines = std::vector<std::string>;

// Lines are filled word by word up to `length` characters, counting the spaces between words. With
// length 28, "Earn your prize: 5 diamonds" takes 27, and " or" would make 30, so "or" starts the
// next line.
TEST(AdTextWrap, BreaksBetweenWordsAndTheLastLineTakesTheRest) {
    struct Case {
        const char* text;
        std::size_t length, lines;
        Lines want;
    };
    // A word longer than the limit gets its own line uncut. Spaces at the ends go, those inside a
    // line stay, and empty text or zero lines give no lines.
    const Case cases[] = {
        {"Earn your prize: 5 diamonds or full hearts.", 28, 3, {"Earn your prize: 5 diamonds", "or full hearts."}},
        {"one two three", 7, 3, {"one two", "three"}},
        {"one two three four", 7, 2, {"one two", "three four"}},  // the rest, however long
        {"a verylongwordindeed b", 5, 3, {"a", "verylongwordindeed", "b"}},
        {"  spaced   out  ", 20, 2, {"spaced   out"}},
        {"", 10, 3, {}},
        {"anything", 10, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(online::ads::wrapWords(c.text, c.length, c.lines), c.want);
    }
}

// A misshapen entry costs only itself: a title that isn't a string, an achievement without an id,
// or one that isn't an object is skipped and its neighbours stay.
TEST(ScreenWords, KeepsTitlesAndGoalsInOrderAndLeavesOutWhatIsMisshapen) {
    const online::ScreenWords words = online::ScreenWords::fromText(R"({
        "leaderboards": { "board.a": "Best run", "board.b": 7 },
        "achievements": [ { "id": "b", "name": "Second", "description": "Do b" },
                          { "id": "a", "name": "First" },
                          { "name": "No id" }, "text", { "id": "c", "name": 3 } ] })");
    ASSERT_EQ(words.boards.size(), 1u);
    EXPECT_EQ(words.boards.at("board.a"), "Best run");
    ASSERT_EQ(words.achievements.size(), 2u);
    // "b" before "a" shows the text's order is kept, not sorted by id.
    EXPECT_EQ(words.achievements[0].id, "b");
    EXPECT_EQ(words.achievements[0].description, "Do b");
    EXPECT_EQ(words.achievements[1].name, "First");
    EXPECT_EQ(words.achievements[1].description, "");
    // Unreadable text gives empty words rather than an error.
    EXPECT_TRUE(online::ScreenWords::fromText("not json").achievements.empty());
}

}  // namespace
