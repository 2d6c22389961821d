// The command line end to end, in process: bad scene files and scripts, the
// ways a run ends, determinism, the trace and the state dump.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner_support.h"

namespace {

namespace fs = std::filesystem;

using test_support::lines;
using test_support::Outcome;
using test_support::readFile;
using test_support::runZigzag;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::writeFile;

// The build supplies ZIGZAG_TEST_DATA_DIR. The bad-scene table relies on what this folder holds:
// templates named Loop and Probe must exist in it and one named Nope must not.
const fs::path kTestAssets = fs::path(ZIGZAG_TEST_DATA_DIR) / "assets";

// Engine classes only, so the runner's registry knows every one.
constexpr std::string_view kScene = R"({ "name": "cli", "objects": [
  { "name": "Label", "components": [ { "class": "Text", "text": "hello" } ] },
  { "name": "Box", "position": [1, 0, 0], "components": [
    { "class": "Animator", "clips": { "go": { "tracks": [ { "property": "position", "keys": [[0, [1, 0, 0]], [1, [5, 0, 0]]] } ] } } },
    { "class": "Button", "onClick": [ { "object": "Box", "class": "Animator", "operation": "SetTrigger", "argument": "go" } ] } ],
    "children": [ { "name": "Lid", "position": [0, 2, 0], "active": false } ] }
] })";

class Runner : public ::testing::Test {
protected:
    // The data folder is created up front because fs::is_empty throws on a path that does not
    // exist, and dataDirEmpty() is called after runs that should have written nothing.
    Runner() {
        fs::create_directories(dir / "data");
        writeFile(scene(), kScene);
    }
    fs::path scene() const { return dir / "scene.json"; }
    // The order matters: the scene path sits at index 2, and tests that want another scene file
    // assign to args[2]. Putting an option in front of "--scene" would make them overwrite the
    // wrong word.
    std::vector<std::string> base() const {
        return {"--headless", "--scene", scene().string(), "--data-dir", (dir / "data").string(), "--seed", "1"};
    }
    // Extra options go after the base ones, which keeps the scene path at index 2 and lets a test
    // append any number of words.
    std::vector<std::string> with(std::vector<std::string> extra) const {
        auto args = base();
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    bool dataDirEmpty() const { return fs::is_empty(dir / "data"); }
    TempDir dir;
};

// One row of the bad-scene table. The expected message is compared in full, so a change of wording
// in the loader has to be repeated here.
struct BadScene {
    const char* what;
    const char* text;
    const char* message;  // after "scene: FILE: "; ASSETS stands for the asset folder
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one Runner already has.
class RunnerBadScene : public Runner, public ::testing::WithParamInterface<BadScene> {};

// The asset folder is redirected only while this test's scope lasts, so templates are looked up
// among the test data. --trace is on to make the empty-output check meaningful: a scene that did
// start would print at least its "scene" line.
TEST_P(RunnerBadScene, ExitsWithTwoAndOneLineNamingTheProblem) {
    const BadScene& c = GetParam();
    ScopedEnv assets("ZIGZAG_ASSET_DIR", kTestAssets.string());
    writeFile(scene(), c.text);
    const Outcome r = runZigzag(with({"--frames", "5", "--trace"}));
    EXPECT_EQ(r.status, 2);
    std::string message = c.message;
    // Only the first ASSETS is replaced, which is enough because no row holds more than one. The 6
    // is the length of that word.
    if (auto at = message.find("ASSETS"); at != std::string::npos) message.replace(at, 6, kTestAssets.string());
    EXPECT_EQ(r.err, "scene: " + scene().string() + ": " + message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(dataDirEmpty());
}

// Messages go from the outside in: object path, component, field, then list item. A child is named
// by its whole path, so Kid under Root is reported as 'Root/Kid'. An object without a name cannot
// be named itself, so the message gives its parent, or nothing at the top level.
INSTANTIATE_TEST_SUITE_P(
    Table, RunnerBadScene,
    ::testing::Values(
        BadScene{
            "unknown component",
            R"({ "name": "s", "objects": [ { "name": "Root", "children": [ { "name": "Kid", "components": [ { "class": "Nope" } ] } ] } ] })",
            "object 'Root/Kid': unknown component 'Nope'"},
        BadScene{
            "unknown field",
            R"({ "name": "s", "objects": [ { "name": "A", "components": [ { "class": "Text", "txt": "hi" } ] } ] })",
            "object 'A': component 'Text': unknown field 'txt'"},
        BadScene{"wrong type",
                 R"({ "name": "s", "objects": [ { "name": "A", "components": [ { "class": "Text", "text": 5 } ] } ] })",
                 "object 'A': component 'Text': field 'text': expected a string"},
        BadScene{
            "wrong type in a pair of numbers",
            R"({ "name": "s", "objects": [ { "name": "A", "components": [ { "class": "BoxCollider", "size": [1, "x", 1] } ] } ] })",
            "object 'A': component 'BoxCollider': field 'size': expected a list of 3 numbers"},
        BadScene{
            "dangling reference",
            R"({ "name": "s", "objects": [ { "name": "A", "components": [ { "class": "Button", "onClick": [ { "object": "Ghost", "class": "Text", "operation": "X" } ] } ] } ] })",
            "object 'A': component 'Button': field 'onClick': item 0: no object named 'Ghost' in this file"},
        BadScene{
            "handler without an object",
            R"({ "name": "s", "objects": [ { "name": "A", "components": [ { "class": "Button", "onClick": [ { "object": null, "class": "Text", "operation": "X" } ] } ] } ] })",
            "object 'A': component 'Button': field 'onClick': item 0: a handler needs an object"},
        BadScene{"unknown template", R"({ "name": "s", "objects": [ { "name": "G", "template": "Nope" } ] })",
                 "object 'G': unknown template 'Nope' (no file ASSETS/templates/Nope.json)"},
        BadScene{"template including itself", R"({ "name": "s", "objects": [ { "name": "G", "template": "Loop" } ] })",
                 "object 'G': template: ASSETS/templates/Loop.json: object 'Again': template 'Loop' contains itself"},
        BadScene{"template instance with components",
                 R"({ "name": "s", "objects": [ { "name": "G", "template": "Probe", "components": [] } ] })",
                 "object 'G': a template instance takes no 'components' of its own"},
        BadScene{"missing name", R"({ "name": "s", "objects": [ { "components": [] } ] })",
                 "an object needs a \"name\" string"},
        BadScene{"missing name of a child",
                 R"({ "name": "s", "objects": [ { "name": "Root", "children": [ { "tag": "x" } ] } ] })",
                 "under 'Root': an object needs a \"name\" string"},
        BadScene{"bad position", R"({ "name": "s", "objects": [ { "name": "A", "position": [1, 2] } ] })",
                 "object 'A': field 'position': expected a list of 3 numbers"},
        BadScene{"unknown object key", R"({ "name": "s", "objects": [ { "name": "A", "colour": 1 } ] })",
                 "object 'A': unknown key 'colour'"},
        BadScene{"scene without a name", R"({ "objects": [] })", "the scene needs a \"name\""}));

TEST_F(Runner, BrokenJsonNamesTheLine) {
    writeFile(scene(), "{\n  \"name\": \"s\",\n  \"objects\": [ }\n}\n");
    const Outcome r = runZigzag(with({"--frames", "5"}));
    EXPECT_EQ(r.status, 2);
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    const std::string prefix = "scene: " + scene().string() + ": line 3: not valid JSON (";
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts
    // with". The same idiom is used throughout these tests.
    EXPECT_EQ(errLines[0].rfind(prefix, 0), 0u) << errLines[0];
    EXPECT_EQ(errLines[0].back(), ')');
    EXPECT_TRUE(dataDirEmpty());
}

// The number is well-formed JSON but far beyond the range of a double, so it fails on conversion
// and not on syntax. The expected message therefore goes straight to "not valid JSON", with no
// line number as in the broken-syntax case.
TEST_F(Runner, NumberTooLargeForTheGameIsABadFileNotACrash) {
    writeFile(scene(), R"({ "name": "s", "objects": [ { "name": "A", "position": [5555555555e555556, 0, 0] } ] })");
    const Outcome r = runZigzag(with({"--frames", "5"}));
    EXPECT_EQ(r.status, 2);
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    EXPECT_EQ(errLines[0].rfind("scene: " + scene().string() + ": not valid JSON (", 0), 0u) << errLines[0];
    EXPECT_TRUE(dataDirEmpty());
}

// The constructor did write a good scene.json. Swapping the path in args[2] is what makes the file
// missing, and the message must name the path that was asked for.
TEST_F(Runner, MissingSceneFile) {
    const auto missing = (dir / "nowhere.json").string();
    auto args = with({"--frames", "1"});
    args[2] = missing;
    const Outcome r = runZigzag(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "scene: " + missing + ": cannot be read\n");
    EXPECT_TRUE(dataDirEmpty());
}

// Scenes and scripts are read only when they are regular files within the
// size of their kind: a folder, a device or a pipe in their place is a bad
// file named in one line, never a hang or an exhausted memory.
TEST_F(Runner, ScenesAndScriptsThatAreNoRegularFilesAreBadFiles) {
    // Each path would hurt a reader that simply opened it and read to the end: /dev/zero never
    // ends, and opening a pipe that has no writer blocks. The device is reached through a symlink,
    // so the check has to look at the link's target.
    const fs::path folder = dir / "folder", device = dir / "zero", pipe = dir / "pipe", big = dir / "big.txt";
    fs::create_directories(folder);
    fs::create_symlink("/dev/zero", device);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // 8 << 20 is 8388608, so this file is exactly one byte over the limit. For a script the
    // content is just one long comment, which leaves the size as the only reason to refuse it.
    writeFile(big, std::string((std::size_t{8} << 20) + 1, '#'));
    struct Case {
        const char* option;
        fs::path file;
        std::string says;
    };
    // Scene errors start with "scene: " while script errors start with the path itself, so the
    // expected texts are spelled out per row. The size message also names the kind of file.
    const Case cases[] = {
        {"--scene", folder, "scene: " + folder.string() + ": is a folder"},
        {"--scene", device, "scene: " + device.string() + ": is not a regular file"},
        {"--scene", pipe, "scene: " + pipe.string() + ": is not a regular file"},
        {"--scene", big, "scene: " + big.string() + ": is larger than 8388608 bytes, the limit for a scene file"},
        {"--script", folder, folder.string() + ": is a folder"},
        {"--script", device, device.string() + ": is not a regular file"},
        {"--script", pipe, pipe.string() + ": is not a regular file"},
        {"--script", big, big.string() + ": is larger than 8388608 bytes, the limit for a script file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        auto args = with({"--frames", "3"});
        // The string_view makes this a comparison of characters; two const char pointers would
        // compare addresses. A script case leaves the valid scene in place, so the script is the
        // only thing that can be refused.
        if (std::string_view(c.option) == "--scene")
            args[2] = c.file.string();
        else {
            args.push_back(c.option);
            args.push_back(c.file.string());
        }
        const Outcome r = runZigzag(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.says + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(dataDirEmpty());
    }
}

// Settings are treated more gently than scenes and scripts: the same endless device costs one
// error line, and the run still ends with status 0. Only the start of the line is compared,
// because the name the file is moved to is not fixed here.
TEST_F(Runner, SettingsThatAreNoRegularFileAreKeptAsideAndTheRunGoesOn) {
    fs::create_symlink("/dev/zero", dir / "data" / "settings.json");
    const Outcome r = runZigzag(with({"--frames", "3"}));
    EXPECT_EQ(r.status, 0);
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    EXPECT_EQ(errLines[0].rfind("error: settings: " + (dir / "data" / "settings.json").string() +
                                    ": is not a regular file; moved aside to ",
                                0),
              0u)
        << errLines[0];
}

// Two separate limits are covered: how deeply the JSON text nests, and how deeply templates
// instance one another. A recursive reader without such limits could run out of stack on these
// inputs.
TEST_F(Runner, ScenesNestedBeyondTheLimitAreBadFiles) {
    std::string text = R"({ "name": "s", "objects": [ )";
    for (int i = 0; i < 9000; ++i) text += R"({ "name": "o", "children": [ )";
    for (int i = 0; i < 9000; ++i) text += " ] }";
    writeFile(scene(), text + " ] }");
    const Outcome r = runZigzag(with({"--frames", "3"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "scene: " + scene().string() + ": line 1: arrays and objects nested deeper than 100 levels\n");

    // Templates that instance templates: a chain of 20 is refused where it passes 16.
    const fs::path assets = dir / "assets";
    // T0 to T19 each hold a child that instances the next one. T0 is the first level and T15 the
    // sixteenth, so T16 is the first beyond the limit and the one the error must name.
    for (int i = 0; i < 20; ++i) {
        std::string name = "T", next = "T";
        name += std::to_string(i);
        next += std::to_string(i + 1);
        // The JSON library reads a brace list as an object when every item is a pair that starts
        // with a string. The additional braces around the child turn it into a one-item array,
        // which is what "children" needs.
        nlohmann::json tpl = {{"template", name},
                              {"object", {{"name", "o"}, {"children", {{{"name", "c"}, {"template", next}}}}}}};
        writeFile(assets / "templates" / (name + ".json"), tpl.dump());
    }
    // T20 instances nothing, so the chain is finite and complete. Without this file the chain
    // would end in an unknown template, and the depth limit would not be the only thing wrong with
    // it.
    writeFile(assets / "templates" / "T20.json", R"({ "template": "T20", "object": { "name": "end" } })");
    // The override is made only now, after the first run, and lasts until the test ends. It points
    // the template lookup at the chain just written instead of the shared test data.
    ScopedEnv env("ZIGZAG_ASSET_DIR", assets.string());
    writeFile(scene(), R"({ "name": "s", "objects": [ { "name": "G", "template": "T0" } ] })");
    const Outcome chain = runZigzag(with({"--frames", "3"}));
    EXPECT_EQ(chain.status, 2);
    ASSERT_EQ(lines(chain.err).size(), 1u) << chain.err;
    EXPECT_NE(chain.err.find("template 'T16': templates nested deeper than 16 levels"), std::string::npos) << chain.err;
}

// Words from a script reach the error line with their control characters
// escaped: one line, whatever the file holds.
TEST_F(Runner, ControlCharactersFromAScriptArePrintedEscaped) {
    const fs::path script = dir / "play.txt";
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The 12 counts each escape as one character, including the zero, the escape byte and the
    // final CR and LF.
    writeFile(script, std::string("0 ta\0p\x1b[2J\r\n", 12));
    const Outcome r = runZigzag(with({"--script", script.string(), "--frames", "3"}));
    EXPECT_EQ(r.status, 2);
    // Both control bytes come out as \x and two upper-case hex digits, while the printable "[2J"
    // stays as it is. The CR is absent from the quoted action, so a CRLF line ending is not taken
    // as part of the word.
    EXPECT_EQ(r.err, script.string() + ":1: unknown action 'ta\\x00p\\x1B[2J'\n");
}

// The line number counts from 1 over the whole file. The message is matched only in part, unlike
// the scene table, so its remaining wording may change freely.
struct BadScript {
    const char* text;
    int line;
    const char* says;  // part of the message
};

class RunnerBadScript : public Runner, public ::testing::WithParamInterface<BadScript> {};

TEST_P(RunnerBadScript, ExitsWithTwoBeforeTheFirstFrame) {
    const BadScript& c = GetParam();
    const fs::path script = dir / "play.txt";
    writeFile(script, std::string("# a comment\n\n0 tap\n") + c.text + "\n");
    const Outcome r = runZigzag(with({"--script", script.string(), "--frames", "5", "--trace"}));
    EXPECT_EQ(r.status, 2);
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    const std::string where = script.string() + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(errLines[0].rfind(where, 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(c.says), std::string::npos) << errLines[0];
    EXPECT_EQ(r.out, "") << "no frame may run";
    EXPECT_TRUE(dataDirEmpty());
}

// Names, values and references are all checked at load. For countPathCreate, "many" is no number
// at all, while 99999999999 is one that does not fit, and the two get different messages. The
// onClick row shows that a value may contain spaces: the rest of the line is taken as JSON, and
// its object name is looked up in the scene.
INSTANTIATE_TEST_SUITE_P(
    Table, RunnerBadScript,
    ::testing::Values(
        BadScript{"0 call Nope Play", 4, "unknown class 'Nope'"},
        BadScript{"0 call Animator Fly", 4, "class 'Animator' has no operation 'Fly'"},
        BadScript{"0 set Text colour red", 4, "class 'Text' has no field 'colour'"},
        BadScript{"0 set Nope text red", 4, "unknown class 'Nope'"},
        BadScript{"0 set CreatePlatform countPathCreate many", 4, "field 'countPathCreate': expected a number"},
        BadScript{"0 set CreatePlatform countPathCreate 99999999999", 4,
                  "field 'countPathCreate': number out of range"},
        BadScript{"0 set Button onClick [{\"object\": \"Ghost\", \"class\": \"GUIManager\", \"operation\": \"Play\"}]",
                  4, "no object named 'Ghost'"},
        BadScript{"0 call Animator SetTrigger", 4, "operation 'SetTrigger' needs an argument"},
        BadScript{"abc tap", 4, "'abc' is not a time in seconds"}, BadScript{"-1 tap", 4, "negative"},
        BadScript{"0 jump", 4, "unknown action 'jump'"}, BadScript{"0 key", 4, "missing argument"},
        BadScript{"0 click", 4, "missing argument"}, BadScript{"1", 4, "missing action"}));

// The scene is valid here, so the unreadable script alone decides the status. Its error line
// starts with the script's path, with no "scene: " in front.
TEST_F(Runner, MissingScriptFile) {
    const auto missing = (dir / "none.txt").string();
    const Outcome r = runZigzag(with({"--script", missing, "--frames", "5"}));
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(missing + ": cannot read", 0), 0u) << r.err;
}

// These argument lists are passed bare, without base(), since parsing must fail before a scene or
// a data folder is needed. Besides bad values they cover an unknown option, an option whose value
// is missing, and --levels given without --autoplay.
TEST_F(Runner, BadArgumentsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frames", "abc"}, {"--dt", "0"}, {"--fast"}, {"--seed"}, {"--levels", "3"}};
    for (const auto& c : cases) {
        const Outcome r = runZigzag(c);
        EXPECT_EQ(r.status, 2) << c[0];
        // This check is fatal so that an empty error output ends the test here with the name of
        // the failing option.
        ASSERT_FALSE(r.err.empty()) << c[0];
        EXPECT_EQ(r.err.rfind("zigzag: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The option names are only searched for, so the usage text can be reworded or reordered as long
// as each of these is still mentioned. The first line must keep its form.
TEST_F(Runner, HelpPrintsTheUsageAndExitsWithZero) {
    const Outcome r = runZigzag({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("zigzag [options]", 0), 0u) << r.out;
    for (const char* option : {"--headless", "--dt", "--seed", "--data-dir", "--scene", "--frames", "--seconds",
                               "--script", "--autoplay", "--levels", "--trace", "--dump-state", "--help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(r.err, "");
}

// ZIGZAG_VERSION is a string literal supplied by the build. Comparing with it, instead of a number
// written here, lets the version change without touching this test.
TEST_F(Runner, VersionPrintsTheProgramAndItsVersionAndExitsWithZero) {
    const Outcome r = runZigzag({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("zigzag ") + ZIGZAG_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

// Quiet by default: a headless run of the built-in player shows its summary
// and nothing else; -v brings back the ordinary log lines (the services'
// chatter), and the trace keeps them whatever the verbosity.
TEST_F(Runner, ConsoleShowsOnlyTheSummaryUnlessVerbose) {
    // No scene is named, so the game's own scene is played. The seed is fixed because the three
    // runs below are compared with each other.
    const std::vector<std::string> run = {"--headless", "--autoplay", "--levels", "1", "--seed", "7"};
    // Each run gets its own data folder, which does not exist beforehand. With a shared folder the
    // later runs would start from what the first one saved, and neither the "new player" line nor
    // the equal summaries could be relied on.
    auto withData = [&](std::string name, std::vector<std::string> extra) {
        std::vector<std::string> args = run;
        args.push_back("--data-dir");
        args.push_back((dir / name).string());
        args.insert(args.end(), extra.begin(), extra.end());
        return runZigzag(args);
    };
    const Outcome quiet = withData("quiet", {});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    const std::vector<std::string> quietLines = test_support::lines(quiet.out);
    ASSERT_EQ(quietLines.size(), 1u) << quiet.out;
    EXPECT_EQ(quietLines[0].rfind("autoplay: 1 levels won, 0 runs lost, ", 0), 0u) << quietLines[0];
    EXPECT_EQ(quiet.err, "");

    const Outcome verbose = withData("verbose", {"-v"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    const std::vector<std::string> verboseLines = test_support::lines(verbose.out);
    EXPECT_GT(verboseLines.size(), 5u) << verbose.out;
    // The leading and trailing line breaks make this match a whole line, without the frame and
    // time that the trace puts in front of the same text.
    EXPECT_NE(verbose.out.find("\nGamesService: signed in as a new player\n"), std::string::npos) << verbose.out;
    // The same run, so the same summary up to the wall clock.
    const std::string upToGameTime = quietLines[0].substr(0, quietLines[0].find(" game time") + 10);
    // The comparison stops right after " game time", whose length is the 10 added to the position
    // found. What follows depends on how fast the machine is and differs from run to run.
    EXPECT_EQ(verboseLines.back().rfind(upToGameTime, 0), 0u) << verboseLines.back() << " / " << upToGameTime;

    const Outcome traced = withData("traced", {"--trace"});
    ASSERT_EQ(traced.status, 0) << traced.err;
    // This run has no -v, yet the service's line appears: as a trace entry of kind "log", not as a
    // bare console line. The player's summary is recorded in the same way.
    EXPECT_NE(traced.out.find(" log GamesService: signed in as a new player\n"), std::string::npos);
    EXPECT_NE(traced.out.find(" log autoplay: 1 levels won"), std::string::npos);
}

// No display: one line says so, and the built-in player plays headless.
TEST_F(Runner, WithoutADisplayTheBuiltInPlayerPlaysHeadless) {
    // The variable is overridden for this test only, so the outcome does not depend on the desktop
    // it is run from. The arguments leave out both --headless and --autoplay, because the program
    // has to choose those by itself.
    ScopedEnv display("DISPLAY", "");
    const Outcome r = runZigzag({"--data-dir", (dir / "data").string(), "--seed", "1", "--frames", "120"});
    ASSERT_EQ(r.status, 0) << r.err;
    // This local name hides the lines() helper, so the output is split by hand here.
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // First the reason, last the player's summary; between them the log of
    // the scene's services (ads, the games service).
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines.front().rfind("zigzag: no display (", 0), 0u) << lines.front();
    EXPECT_TRUE(lines.front().ends_with("); playing headless with the built-in player")) << lines.front();
    // No --dt is given, so this also pins the default step: 120 frames in 2.00 s is 1/60 s a
    // frame.
    EXPECT_EQ(lines.back().rfind("autoplay: 0 levels won, 0 runs lost, 120 frames, 2.00 s game time", 0), 0u)
        << lines.back();
}

// ordered_json keeps keys in the order of the file, while the plain json type sorts them; the test
// of the documented key order depends on it. A dump that is not valid JSON throws, which fails the
// calling test.
nlohmann::ordered_json readDump(const fs::path& file) { return nlohmann::ordered_json::parse(readFile(file)); }

// The dump's "frame" is the number of frames that ran, not the index of the last: five frames have
// the indices 0 to 4, and the dump says 5. The time is compared with a tolerance because 0.1 has
// no exact binary form.
TEST_F(Runner, FramesEndsAfterThatManyFrames) {
    for (int n : {1, 5, 12}) {
        const fs::path dump = dir / "dump.json";
        const Outcome r =
            runZigzag(with({"--frames", std::to_string(n), "--dt", "0.1", "--dump-state", dump.string(), "--trace"}));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto d = readDump(dump);
        EXPECT_EQ(d["frame"], n);
        EXPECT_NEAR(d["time"].get<double>(), 0.1 * n, 1e-9);
    }
}

TEST_F(Runner, SecondsEndsWhenGameTimeReachesThem) {
    const fs::path dump = dir / "dump.json";
    const Outcome r = runZigzag(with({"--seconds", "1", "--dt", "0.25", "--dump-state", dump.string(), "--trace"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = readDump(dump);
    // A step of 0.25 is exact in binary, so four steps add up to exactly 1.0 and rounding cannot
    // add a fifth frame. The limit is checked before the next frame, so nothing is traced at time
    // 1.000.
    EXPECT_EQ(d["frame"], 4);
    EXPECT_NEAR(d["time"].get<double>(), 1.0, 1e-9);
    // Frames at 0, 0.25, 0.5 and 0.75 ran; none at 1.
    for (const auto& line : lines(r.out)) EXPECT_EQ(line.find(" 1.000 "), std::string::npos) << line;
}

// Frames start at 0, 0.25 and 0.5, so the quit falls on index 2, and that frame still completes.
// The trace shows the index, 2, while the dump shows the count, 3. The 100 frames are only an
// upper bound in case the quit is missed.
TEST_F(Runner, QuitInTheScriptEndsAfterThatFrame) {
    const fs::path script = dir / "play.txt";
    writeFile(script, "0.5 quit\n");
    const fs::path dump = dir / "dump.json";
    const Outcome r = runZigzag(with(
        {"--script", script.string(), "--frames", "100", "--dt", "0.25", "--trace", "--dump-state", dump.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "2 0.500 quit");
    EXPECT_EQ(readDump(dump)["frame"], 3);
}

TEST_F(Runner, ScriptActionsApplyAtTheirTimeAndTheSameRunTracesTheSame) {
    const fs::path script = dir / "play.txt";
    writeFile(script,
              "0.2 call Animator SetTrigger go\n"
              "0.2 key space\n"
              "0.45 click Box\n"
              "0.5 set Text text bye\n"
              "0.7 tap\n"
              "1 quit\n");
    // The times are multiples of the 0.1 step except 0.45, which lies between two frames. An
    // action waits for the first frame whose time has reached it and is never applied early.
    const auto args = with({"--script", script.string(), "--frames", "100", "--dt", "0.1", "--trace"});
    const Outcome first = runZigzag(args);
    ASSERT_EQ(first.status, 0) << first.err;
    // The second run uses the same arguments and the same data folder, so equal traces also mean
    // that nothing left behind by the first run shows up in the second.
    const Outcome second = runZigzag(args);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out, second.out);

    // Only the frame and time in front of " anim " are kept. The first entry comes from the direct
    // SetTrigger call, the second from the click: Box's Button has an onClick handler that sets
    // the same trigger on its Animator.
    std::vector<std::string> anims;
    for (const auto& line : lines(first.out))
        if (line.find(" anim ") != std::string::npos) anims.push_back(line.substr(0, line.find(" anim ")));
    // 0.2 falls on frame 2; 0.45 waits for frame 5 (time 0.5).
    EXPECT_EQ(anims, (std::vector<std::string>{"2 0.200", "5 0.500"}));
}

TEST_F(Runner, EveryTraceLineHasFrameTimeAndKind) {
    const fs::path script = dir / "play.txt";
    writeFile(script, "0.1 click Box\n0.3 quit\n");
    const Outcome r = runZigzag(with({"--script", script.string(), "--frames", "10", "--dt", "0.1", "--trace"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    // The first line is the scene's load, and "cli" is the name given in kScene.
    EXPECT_EQ(out.front(), "0 0.000 scene cli");
    for (const auto& line : out) {
        std::istringstream words(line);
        // The -1 survives only if the line is empty, which the check below then catches. A first
        // word that is no number leaves 0 here but stops the stream, so the time stays empty and
        // fails its length check.
        long long frame = -1;
        std::string time, kind;
        words >> frame >> time >> kind;
        EXPECT_GE(frame, 0) << line;
        // Five characters fit only times below 10 s. This run stops at 0.3 s; a longer one would
        // need a looser check.
        ASSERT_EQ(time.size(), 5u) << line;  // "0.100": three decimals
        EXPECT_EQ(time[1], '.') << line;
        EXPECT_FALSE(kind.empty()) << line;
    }
}

TEST_F(Runner, DumpStateWritesTheDocumentedKeysInOrder) {
    // Settings are written before the run so that the dump has something known to show. They must
    // come back with the same names and values.
    writeFile(dir / "data" / "settings.json", R"({ "Coins": 120, "name": "Ann" })");
    const fs::path dump = dir / "dump.json";
    const Outcome r = runZigzag(with({"--frames", "3", "--dump-state", dump.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d = readDump(dump);
    const std::vector<std::string> documented = {"frame",     "time",     "globals", "state",
                                                 "highLevel", "settings", "objects", "machines"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : d.items()) keys.push_back(key);
    // Every key is a documented one, in the documented order; the engine's are all there.
    std::size_t at = 0;
    // The position only moves forward through the documented list, so optional keys may be absent
    // but none may come early. If "globals" is missing, "state" moves it from 1 to 3 and passes. A
    // key that is unknown or late pushes it to 8, the end, and every key after it fails too.
    for (const auto& key : keys) {
        while (at < documented.size() && documented[at] != key) ++at;
        EXPECT_LT(at, documented.size()) << "key '" << key << "' is undocumented or out of order";
    }
    for (const char* key : {"frame", "time", "settings", "objects"}) EXPECT_TRUE(d.contains(key)) << key;

    EXPECT_EQ(d["settings"], (nlohmann::ordered_json{{"Coins", 120}, {"name", "Ann"}}));
    const auto& objects = d["objects"];
    // The tree is written as one flat list, so Box's child counts as the third object.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["name"], "Label");
    EXPECT_EQ(objects[0]["text"], "hello");
    EXPECT_EQ(objects[0]["components"]["Text"]["text"], "hello");
    EXPECT_EQ(objects[0]["tag"], "Untagged");
    const auto& box = objects[1];
    EXPECT_EQ(box["name"], "Box");
    EXPECT_FALSE(box.contains("text"));
    // The scene file refers to Box by name, while the dump shows the reference as the object's id.
    // This proves that the name was resolved to the right object.
    EXPECT_EQ(box["components"]["Button"]["onClick"][0]["object"], box["id"]);
    // Depth first; a child's position is its world position; "active" is its own switch.
    const auto& lid = objects[2];
    EXPECT_EQ(lid["name"], "Lid");
    // Box is at (1, 0, 0), since its clip was never triggered, and Lid's own offset is (0, 2, 0),
    // which makes a world position of (1, 2, 0). An inactive object is still listed.
    EXPECT_EQ(lid["active"], false);
    EXPECT_EQ(lid["position"], (nlohmann::ordered_json{1.0, 2.0, 0.0}));
    std::vector<std::string> objectKeys;
    for (const auto& [key, value] : lid.items()) objectKeys.push_back(key);
    // Lid has no components, yet the key is present. The optional "text" is missing because no
    // Text component is there to supply it.
    EXPECT_EQ(objectKeys, (std::vector<std::string>{"id", "name", "tag", "active", "position", "components"}));
}

// A JSON object cannot usefully repeat a key, so further components of one class get a number: the
// first keeps the bare name and counting goes on from #2, in the order of the scene file.
TEST_F(Runner, DumpStateShowsEveryComponentOfAClass) {
    writeFile(scene(), R"({ "name": "s", "objects": [ { "name": "Duo", "components": [
        { "class": "Text", "text": "first" }, { "class": "Text", "text": "second" }, { "class": "Text", "text": "third" } ] } ] })");
    const fs::path dump = dir / "dump.json";
    const Outcome r = runZigzag(with({"--frames", "1", "--dump-state", dump.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto components = readDump(dump)["objects"][0]["components"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : components.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Text", "Text#2", "Text#3"}));
    EXPECT_EQ(components["Text"]["text"], "first");
    EXPECT_EQ(components["Text#2"]["text"], "second");
    EXPECT_EQ(components["Text#3"]["text"], "third");
}

// Unreadable settings must not stop the game, and the player's file must not be lost: it is
// renamed, not deleted or overwritten.
TEST_F(Runner, DamagedSettingsFileIsOneErrorAndTheRunGoesOn) {
    writeFile(dir / "data" / "settings.json", "{ nope");
    const Outcome r = runZigzag(with({"--frames", "3"}));
    EXPECT_EQ(r.status, 0);
    const auto errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    EXPECT_EQ(errLines[0].rfind("error: settings: ", 0), 0u) << errLines[0];
    // The folder is searched because the end of the new name is not fixed; only the part up to
    // "damaged-" is known.
    bool aside = false;
    for (const auto& entry : fs::directory_iterator(dir / "data"))
        aside |= entry.path().filename().string().rfind("settings.json.damaged-", 0) == 0;
    EXPECT_TRUE(aside);
}

// Screenshots: the game's own scene drawn offscreen (no display needed).
class Screenshots : public Runner {
protected:
    // There is no --scene here, so the fixture's scene.json is ignored and the game's own scene is
    // drawn. The data folder is the fixture's, which means that two runs in one test share it.
    std::vector<std::string> game(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"--headless", "--data-dir", (dir / "data").string(), "--seed", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST_F(Screenshots, APngOfTheWindowsSizeShowsTheLastFrame) {
    const fs::path shot = dir / "shot.png";
    const Outcome r = runZigzag(game({"--frames", "40", "--window", "270x480", "--screenshot", shot.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels whatever the file holds, so the pointer arithmetic
    // below can count on 4 bytes a pixel. The channel count returned is the file's own and is not
    // used.
    stbi_uc* pixels = stbi_load(shot.string().c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 270);
    EXPECT_EQ(h, 480);
    // Not a blank picture: the sky's top is bluer than its bottom, and many
    // colours are drawn.
    const stbi_uc* top = pixels + (2 * w + 2) * 4;
    // Both samples are taken two pixels in from the left edge, in the third row from the top and
    // the third from the bottom. Row h - 3 is 477 for a height of 480, so the offset is (477 * 270
    // + 2) * 4 bytes.
    const stbi_uc* bottom = pixels + ((h - 3) * w + 2) * 4;
    // Blue minus red measures how blue a pixel is regardless of its brightness. The bytes are
    // promoted to int, so a negative difference is kept and not wrapped.
    EXPECT_GT(top[2] - top[0], bottom[2] - bottom[0]);
    // Each channel is cut to its top four bits, which gives 16 * 16 * 16 = 4096 possible keys. A
    // colour of (255, 128, 0) becomes 15 << 8 | 8 << 4 | 0 = 3968. Shades that differ only
    // slightly mostly count once, so a faint gradient adds little to the total.
    std::vector<bool> seen(4096);
    int colours = 0;
    for (int i = 0; i < w * h; ++i) {
        const stbi_uc* p = pixels + i * 4;
        const auto key = static_cast<std::size_t>((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
        if (!seen[key]) seen[key] = true, ++colours;
        EXPECT_EQ(p[3], 255) << "pixel " << i;
        // Leaving at the first transparent pixel keeps a broken picture from reporting up to
        // 129600 failures.
        if (p[3] != 255) break;
    }
    EXPECT_GT(colours, 40);
    // After the null check only EXPECT macros are used, which do not return early, so this call is
    // reached and the pixels are freed even when a check fails.
    stbi_image_free(pixels);
}

TEST_F(Screenshots, DrawingChangesNothingInTheRun) {
    writeFile(dir / "play.txt", "0.1 click PlayButton\n1.5 tap\n");
    // Both runs start from nothing stored, with the same real-time clock (the run spends a heart).
    const std::vector<std::string> run = {"--frames", "150",       "--trace", "--script", (dir / "play.txt").string(),
                                          "--epoch",  "1767225600"};
    std::vector<std::string> drawn = run;
    drawn.insert(drawn.end(), {"--screenshot", (dir / "shot.png").string()});
    const Outcome plain = runZigzag(game(run));
    // Both runs use one data folder, so what the first stored has to go before the second starts;
    // otherwise the traces could differ for a reason that has nothing to do with drawing.
    fs::remove(dir / "data" / "settings.json");
    const Outcome withPicture = runZigzag(game(drawn));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(withPicture.status, 0) << withPicture.err;
    // Guards the comparison below: two empty traces would be equal too.
    EXPECT_GT(lines(plain.out).size(), 20u);
    EXPECT_EQ(plain.out, withPicture.out);
    EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

// Status 1 stands for a picture that could not be delivered, in contrast to the 2 used for bad
// arguments and files. The first case fails because the parent folder does not exist and is not
// created.
TEST_F(Screenshots, APictureThatCannotBeWrittenOrWasNeverDrawnIsExitOne) {
    const Outcome unwritable =
        runZigzag(game({"--frames", "3", "--screenshot", (dir / "no such folder" / "x.png").string()}));
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err,
              "zigzag: --screenshot: cannot write " + (dir / "no such folder" / "x.png").string() + "\n");
    // Zero frames is an accepted argument, so the run itself is fine and only the picture has
    // nothing to show. No file may be left behind in that case.
    const Outcome none = runZigzag(game({"--frames", "0", "--screenshot", (dir / "x.png").string()}));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "zigzag: --screenshot: no frame was drawn\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
