// Stored settings as the engine runs them: damaged files, when writes reach
// the disk, and the trace line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.h"

namespace coretest {
namespace {

// Whatever follows the dash in the name is left open, so the folder is searched by prefix. rfind
// with position 0 compares the start of the name only.
std::vector<fs::path> damagedCopies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("settings.json.damaged-", 0) == 0) out.push_back(entry.path());
    return out;
}

// One number and one text are written a frame apart, so the file can be checked between the two
// writes.
constexpr std::string_view kWriterScene = R"({ "name": "set", "objects": [ { "name": "W", "components": [
  { "class": "SettingWriter", "key": "coins", "value": 12, "atFrame": 2 },
  { "class": "SettingWriter", "key": "player", "text": "Ann", "atFrame": 3 } ] } ] })";

TEST(CoreSettings, DamagedFileIsReportedOnceKeptAsideAndDefaultsAreUsed) {
    // The doubled comma makes this invalid JSON, although the 5 for coins could still be picked
    // out by eye.
    const std::string damaged = "{ \"coins\": 5,, }";
    Rig rig(kWriterScene, 0.1, damaged);
    const auto errors = rig.traced("error");
    // No frame has run yet, so the error must come from starting up.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("settings: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find((rig.dataDir() / "settings.json").string()), std::string::npos) << errors[0];
    const auto copies = damagedCopies(rig.dataDir());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), damaged);
    // The fallback of -1 comes back, not the 5 from the damaged text: nothing is salvaged from it.
    EXPECT_EQ(rig.e().settings().getInt("coins", -1), -1);

    // The game goes on and the next writes make a good file.
    rig.frames(4);
    // Frames 0 to 3 cover both writes, and writing the new file must not report the damage again.
    EXPECT_EQ(rig.traced("error").size(), 1u);
    const auto stored = nlohmann::json::parse(readFile(rig.dataDir() / "settings.json"));
    EXPECT_EQ(stored, (nlohmann::json{{"coins", 12}, {"player", "Ann"}}));
}

// No frame is run, so the writer in frame 2 cannot have replaced the 40 yet.
TEST(CoreSettings, GoodFileIsReadAtTheSceneStart) {
    Rig rig(kWriterScene, 0.1, R"({ "coins": 40, "player": "Bo" })");
    EXPECT_TRUE(rig.traced("error").empty());
    EXPECT_EQ(rig.e().settings().getInt("coins", 0), 40);
    EXPECT_EQ(rig.e().settings().getString("player", ""), "Bo");
}

// Frames are run in steps so that the file can be looked at after each one. It does not exist
// until the first write, and the second write must keep the first key.
TEST(CoreSettings, WritesReachTheDiskAtTheEndOfTheirFrame) {
    Rig rig(kWriterScene);
    const fs::path file = rig.dataDir() / "settings.json";
    rig.frames(2);  // frames 0 and 1: nothing written yet
    EXPECT_FALSE(fs::exists(file));
    rig.frames(1);  // frame 2 writes coins
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"coins", 12}}));
    rig.frames(1);  // frame 3 writes player
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), (nlohmann::json{{"coins", 12}, {"player", "Ann"}}));

    std::vector<std::pair<std::int64_t, std::string>> lines;
    for (const auto& t : rig.trace())
        if (t.kind == "setting") lines.emplace_back(t.frame, t.details);
    // Each write leaves one line with the key and the value, in the frame that wrote it.
    EXPECT_EQ(lines, (std::vector<std::pair<std::int64_t, std::string>>{{2, "coins 12"}, {3, "player Ann"}}));
}

}  // namespace
}  // namespace coretest
