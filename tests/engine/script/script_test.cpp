/*
 * Feeds script text to the parser and checks the actions or the single error line that comes back.
 * Most tests go through a local helper that fixes the source name and a validator that accepts
 * everything, so they see syntax alone; one test supplies its own validator to see what the parser
 * hands over and how it reports a refusal. The last tests write real files to a temporary folder
 * and go through the file loader, which adds read errors to the parse errors. A result holds
 * either the complete action list in file order or an error that begins with the source name and,
 * for a bad line, its number counted from 1.
 */
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using engine::ScriptAction;
using Kind = ScriptAction::Kind;

// An empty Status means success, so with this validator a refusal can come from the syntax alone.
engine::Status acceptAll(const ScriptAction&) { return {}; }

// The name given here is the prefix of each error, which is why the expected messages below begin
// with "demo.txt:".
engine::Result<std::vector<ScriptAction>> parse(std::string_view text) {
    return engine::parseScript(text, "demo.txt", acceptAll);
}

// One script line and the action it must give. An argument of nullopt means that no argument was
// written, which is a different result from an empty string.
struct GoodLine {
    std::string text;
    double time;
    Kind kind;
    std::string name;
    std::string member;
    std::optional<std::string> argument;
};

TEST(Script, ReadsEachActionWithItsWords) {
    // Blanks and tabs before, between and after the words do not count. Times may use an exponent,
    // so "1e1" is 10, and a single call argument such as "1.5,-2" stays one word with its comma.
    const std::vector<GoodLine> cases = {
        {"0 tap", 0, Kind::Tap, "", "", std::nullopt},
        {"  1.5   key   escape  ", 1.5, Kind::Key, "escape", "", std::nullopt},
        {"\t0.25\tkey\ta", 0.25, Kind::Key, "a", "", std::nullopt},
        {"2 click PlayButton", 2, Kind::Click, "PlayButton", "", std::nullopt},
        {"3 call GameManager StartRun", 3, Kind::Call, "GameManager", "StartRun", std::nullopt},
        {"3 call GameManager SetLevel 4", 3, Kind::Call, "GameManager", "SetLevel", "4"},
        {"3 call Figure MoveTo 1.5,-2", 3, Kind::Call, "Figure", "MoveTo", "1.5,-2"},
        {"4 set Figure speed  2.5 ", 4, Kind::Set, "Figure", "speed", "2.5"},
        // VALUE is the rest of the line: inner blanks stay, outer ones go.
        {"4 set Label text   Hello   big world \t", 4, Kind::Set, "Label", "text", "Hello   big world"},
        {"4 set Label text #3", 4, Kind::Set, "Label", "text", "#3"},
        {"5 quit", 5, Kind::Quit, "", "", std::nullopt},
        {"1e1 tap", 10, Kind::Tap, "", "", std::nullopt},
        {"-0 tap", 0, Kind::Tap, "", "", std::nullopt},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parse(c.text);
        ASSERT_TRUE(result.ok()) << result.error();
        const auto& actions = *result;
        // This must stop the case on failure, because actions[0] below would read past the end of
        // an empty list.
        ASSERT_EQ(actions.size(), 1u);
        const ScriptAction& a = actions[0];
        EXPECT_DOUBLE_EQ(a.time, c.time);
        // Minus zero compares equal to zero, so the check above cannot tell them apart. The "-0
        // tap" case needs this one, which demands that the sign is dropped.
        EXPECT_FALSE(std::signbit(a.time));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.member, c.member);
        EXPECT_EQ(a.argument, c.argument);
        EXPECT_EQ(a.line, 1);
    }
}

// A faulty line and the message it must give, without the source and line prefix that the loop
// adds.
struct BadLine {
    std::string text;
    std::string error;  // after "demo.txt:3: "
};

TEST(Script, RejectsBadLinesNamingFileAndLine) {
    // The first word is read as the time before the action is looked at, so a lone "tap" is a bad
    // time and not a missing action. Numbers must be plain decimals: hexadecimal, a leading plus,
    // nan, inf and overflow such as 1e999 are refused, and a negative time has its own message.
    const std::vector<BadLine> cases = {
        {"abc tap", "'abc' is not a time in seconds"},
        {"1.5s tap", "'1.5s' is not a time in seconds"},
        {"0x10 tap", "'0x10' is not a time in seconds"},
        {"+1 tap", "'+1' is not a time in seconds"},
        {"nan tap", "'nan' is not a time in seconds"},
        {"inf tap", "'inf' is not a time in seconds"},
        {"1e999 tap", "'1e999' is not a time in seconds"},
        {"-1 tap", "time '-1' is negative"},
        {"-0.001 quit", "time '-0.001' is negative"},
        {"2", "missing action after the time"},
        {"2   \t", "missing action after the time"},
        {"2 jump", "unknown action 'jump'"},
        {"2 TAP", "unknown action 'TAP'"},
        {"2 # tap", "unknown action '#'"},
        {"tap", "'tap' is not a time in seconds"},
        {"2 tap now", "tap: unexpected argument 'now', expected 'tap'"},
        {"2 quit 1", "quit: unexpected argument '1', expected 'quit'"},
        {"2 key", "key: missing argument, expected 'key NAME'"},
        {"2 key a b", "key: unexpected argument 'b', expected 'key NAME'"},
        {"2 click", "click: missing argument, expected 'click NAME'"},
        {"2 click Play Button", "click: unexpected argument 'Button', expected 'click NAME'"},
        {"2 call Game", "call: missing argument, expected 'call CLASS OPERATION [ARG]'"},
        {"2 call", "call: missing argument, expected 'call CLASS OPERATION [ARG]'"},
        {"2 call Game Op 1 2", "call: unexpected argument '2', expected 'call CLASS OPERATION [ARG]'"},
        {"2 set Game", "set: missing argument, expected 'set CLASS FIELD VALUE'"},
        {"2 set Game field", "set: missing argument, expected 'set CLASS FIELD VALUE'"},
        {"2 set Game field  \t ", "set: missing argument, expected 'set CLASS FIELD VALUE'"},
    };
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.text);
        // A comment and a blank line first, so line numbers count skipped lines.
        const auto result = parse("# header\n\n" + c.text + "\n0 tap\n");
        ASSERT_FALSE(result.ok()) << "accepted";
        EXPECT_EQ(result.error(), "demo.txt:3: " + c.error);
    }
}

TEST(Script, SkipsBlankAndCommentLinesAndCountsThem) {
    const auto result = parse("#\n   # indented comment\n\n \t \n1 tap\n#2 quit\n3 key a");
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& actions = *result;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].line, 5);
    EXPECT_EQ(actions[1].line, 7);  // the last line has no newline
    EXPECT_EQ(actions[1].name, "a");
}

// A text without actions is a success with an empty list, so a caller need not treat an empty
// script as an error.
TEST(Script, EmptyTextHasNoActions) {
    for (std::string_view text : {"", "\n", "\r\n\r\n", "# only a comment"}) {
        const auto result = parse(text);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result->empty());
    }
}

// The parser does not sort by time. Code that plays the actions gets them as written, and two
// lines with the same time keep their order.
TEST(Script, KeepsFileOrderWhenTimesAreNotSorted) {
    const auto result = parse("2 tap\n1 quit\n1 key a\n0 click B\n");
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& actions = *result;
    const std::vector<Kind> kinds = {Kind::Tap, Kind::Quit, Kind::Key, Kind::Click};
    ASSERT_EQ(actions.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(actions[i].kind, kinds[i]) << i;
        EXPECT_EQ(actions[i].line, static_cast<int>(i) + 1);
    }
}

TEST(Script, ReportsTheFirstBadLine) {
    const auto result = parse("0 tap\n1 jump\n2 tap\n3 fly\n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "demo.txt:2: unknown action 'jump'");
}

TEST(Script, ValidatorSeesCallAndSetOnlyAndItsErrorIsTheMessage) {
    std::vector<ScriptAction> seen;
    // Records each action it is asked about, then refuses by class name or by member. The list is
    // captured by reference, so it must outlive the validator.
    const engine::ScriptValidator validate = [&](const ScriptAction& a) -> engine::Status {
        seen.push_back(a);
        if (a.name == "Foo") return engine::Error{"unknown class 'Foo'"};
        if (a.member == "fly") return engine::Error{"class 'Game' has no operation 'fly'"};
        return {};
    };

    const auto good = engine::parseScript(
        "0 tap\n1 key a\n2 click B\n3 call Game Start\n4 set Game speed 2 m\n5 quit\n", "ok.txt", validate);
    ASSERT_TRUE(good.ok()) << good.error();
    // Of the six lines only the call and the set reach the validator. The action is already filled
    // in by then, line number and argument included.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, Kind::Call);
    EXPECT_EQ(seen[0].member, "Start");
    EXPECT_EQ(seen[0].line, 4);
    EXPECT_EQ(seen[1].kind, Kind::Set);
    EXPECT_EQ(seen[1].argument, "2 m");
    EXPECT_EQ(seen[1].line, 5);

    struct Case {
        std::string text;
        std::string error;
    };
    // The validator returns a bare message, and the parser puts the source name and line in front
    // of it, so a validator must not add them itself.
    const std::vector<Case> cases = {
        {"0 tap\n1 call Foo Start 3\n", "scripts/bad.txt:2: unknown class 'Foo'"},
        {"0 tap\n\n1 set Foo speed 3\n", "scripts/bad.txt:3: unknown class 'Foo'"},
        {"1 call Game fly\n", "scripts/bad.txt:1: class 'Game' has no operation 'fly'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bad = engine::parseScript(c.text, "scripts/bad.txt", validate);
        ASSERT_FALSE(bad.ok()) << "accepted";
        EXPECT_EQ(bad.error(), c.error);
    }
}

TEST(Script, ReadsCrlfFilesLikeLfFiles) {
    const auto result = parse("0 tap\r\n1 set Label text Hi there\r\n\r\n# c\r\n2 key a\r\n3 call G Op 1\r\n");
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& actions = *result;
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[1].argument, "Hi there");
    EXPECT_EQ(actions[2].name, "a");
    EXPECT_EQ(actions[2].line, 5);
    EXPECT_EQ(actions[3].argument, "1");

    // The quoted word in the message must be free of the carriage return too.
    const auto bad = parse("0 tap\r\n1 tap x\r\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "demo.txt:2: tap: unexpected argument 'x', expected 'tap'");
}

// Gives each test its own folder, which is removed afterwards. The process id and the test name in
// the folder's name keep tests that run side by side apart.
class ScriptFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("script_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir_ / name;
        // Binary mode keeps \r\n as written. The unnamed stream closes at the end of this
        // statement, so the text is on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ScriptFile, LoadsAFile) {
    const auto path = write("run.txt", "# warm up\r\n0.5 tap\r\n1 set Label text  two words \r\n");
    const auto result = engine::loadScript(path, acceptAll);
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& actions = *result;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].line, 2);
    EXPECT_EQ(actions[1].argument, "two words");
}

TEST_F(ScriptFile, ErrorNamesThePathAsGiven) {
    const auto path = write("bad.txt", "0 tap\n1 hop\n");
    const auto result = engine::loadScript(path, acceptAll);
    ASSERT_FALSE(result.ok());
    // The prefix is the whole path passed in, not just the file name.
    EXPECT_EQ(result.error(), path.string() + ":2: unknown action 'hop'");
}

TEST_F(ScriptFile, UnreadableFilesAreOneErrorLine) {
    const auto missing = dir_ / "missing.txt";
    const auto result = engine::loadScript(missing, acceptAll);
    ASSERT_FALSE(result.ok());
    // There is no line number here, since no line was read; the reason is the system's own text
    // for the failed open.
    EXPECT_EQ(result.error(), missing.string() + ": cannot read: No such file or directory");

    // On Linux a folder can be opened for reading even though it holds no readable text, so it
    // needs its own check and its own message.
    const auto directory = engine::loadScript(dir_, acceptAll);
    ASSERT_FALSE(directory.ok()) << "a directory read as an empty script";
    EXPECT_EQ(directory.error(), dir_.string() + ": is a folder");
}

}  // namespace
