/*
 * Exercises a key and value store that lives in one JSON file inside a data folder, from plain
 * reads and writes to a writer killed while saving. The usual path is load, then set, then flush,
 * after which a second instance on the same folder loads the file and must see the same values, so
 * what is compared has been through the disk. A load that meets a damaged file returns an error,
 * moves the file aside under a name ending in the clock's seconds, and leaves an empty store that
 * still works. Other tests call the parser and serializer directly, and one checks how the default
 * folder follows the environment.
 */
#include "engine/settings/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_storage.h"

namespace fs = std::filesystem;
using engine::Settings;

namespace {

constexpr std::int64_t kFixedTime = 1700000000;
// Passed to the store in place of the real clock, so the name of a file moved aside is known
// beforehand and several damages can share one second.
std::int64_t fixedClock() { return kFixedTime; }

// Returns void because the ASSERT macros need that. A failed assertion marks the test as failed
// but returns only from this helper.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string. Binary mode keeps each byte, which the
// byte-for-byte comparisons rely on.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names without their folder, one level deep. A set is used because a directory lists its entries
// in no fixed order.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

::testing::AssertionResult succeeded(const engine::Status& status) {
    // The store's own error text becomes the failure message, so a failed step says why and not
    // just "false".
    if (status) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.error();
}

// Newlines and DEL fail this too, so a text that passes is one line that any terminal or log can
// show.
bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed. The cast makes bytes from 0x80 up compare as 128 to 255 on
        // each platform.
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f;
    });
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zigzag-settings-XXXXXX").string();
        // mkdtemp creates the folder and overwrites the X's in the buffer with the name it chose,
        // so the pattern must be a writable string and is read only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover folder cannot turn a passed
        // test into a failed one.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path file() const { return dir_ / "settings.json"; }

    fs::path dir_;
};

// --- values across instances ---------------------------------------------

TEST_F(SettingsTest, IntsAndStringsSurviveIntoAFreshStore) {
    struct Entry {
        std::string key;
        Settings::Value value;
    };
    // The 32-bit literals become the 64-bit alternative of Value, so a single integer type is
    // stored. The control string needs its explicit length of 9, because construction from a bare
    // literal would stop at the NUL after three characters.
    const std::vector<Entry> entries = {
        {"Coins", std::int32_t{120}},
        {"Diamonds", std::int32_t{0}},
        {"levelHighest", std::int32_t{1}},
        {"negative", std::int32_t{-1}},
        {"max", std::numeric_limits<std::int32_t>::max()},
        {"min", std::numeric_limits<std::int32_t>::min()},
        {"__LEADERBOARDID", std::string("board-7")},
        {"empty", std::string()},
        {"quotes", std::string("say \"hi\" \\ back\\slash")},
        {"lines", std::string("one\ntwo\r\tthree")},
        {"control", std::string("nul\0byte\x01", 9)},
        {"unicode", std::string("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xAE")},
        {"", std::string("empty key")},
        {"k\xC3\xBCy", std::int32_t{42}},
        // Unix seconds past 2038, and the ends of 64 bits.
        {"HeartsNextAt", std::int64_t{2147483648}},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
    };

    Settings writer(dir_);
    ASSERT_TRUE(succeeded(writer.load()));
    for (const auto& e : entries) {
        if (const auto* i = std::get_if<std::int64_t>(&e.value)) {
            writer.setInt64(e.key, *i);
        } else {
            writer.setString(e.key, std::get<std::string>(e.value));
        }
    }
    // Nothing set above has to be on disk before this call, and the reader below is a separate
    // instance that can learn the values only from the file.
    ASSERT_TRUE(succeeded(writer.flush()));

    Settings reader(dir_);
    ASSERT_TRUE(succeeded(reader.load()));
    EXPECT_FALSE(reader.dirty());
    // The keys are all different, the empty one included, so an equal count means that none was
    // lost, merged or added.
    EXPECT_EQ(reader.values().size(), entries.size());
    for (const auto& e : entries) {
        SCOPED_TRACE("key '" + e.key + "'");
        ASSERT_TRUE(reader.hasKey(e.key));
        if (const auto* i = std::get_if<std::int64_t>(&e.value)) {
            // A default that differs from every stored value shows a lost value.
            EXPECT_EQ(reader.getInt64(e.key, 12345), *i);
        } else {
            EXPECT_EQ(reader.getString(e.key, "<default>"), std::get<std::string>(e.value));
        }
    }
}

TEST_F(SettingsTest, MissingKeysAndWrongTypesYieldTheDefault) {
    // Coins holds digits as a string and name holds an integer, the reverse of how they are read
    // below. Neither makes the load fail, since both are valid types for a value.
    writeFile(file(), "{ \"Coins\": \"12\", \"name\": 5, \"levelHighest\": 3 }");
    Settings store(dir_);
    ASSERT_TRUE(succeeded(store.load()));

    EXPECT_EQ(store.getInt("Coins", 7), 7) << "a string must not read as an integer";
    EXPECT_EQ(store.getString("name", "dflt"), "dflt") << "an integer must not read as a string";
    EXPECT_EQ(store.getInt("levelHighest", 1), 3);
    EXPECT_EQ(store.getInt("Diamonds", 0), 0);
    EXPECT_EQ(store.getInt("missing", -9), -9);
    EXPECT_EQ(store.getString("__LEADERBOARDID", ""), "");
    // hasKey looks at the key alone, so it is true even where getInt has just fallen back to its
    // default because of the type.
    EXPECT_TRUE(store.hasKey("Coins"));
    EXPECT_FALSE(store.hasKey("Diamonds"));
    EXPECT_FALSE(store.hasKey("coins")) << "keys are case sensitive";
}

// A file of an older game (32-bit numbers only) reads as it was; a number
// past 32 bits (a Unix time after 2038) keeps all its bits, and the 32-bit
// reads of the wallet see the nearest 32-bit number.
TEST_F(SettingsTest, OldFilesLoadAndNumbersPast32BitsKeepTheirBits) {
    writeFile(file(), "{\n  \"Coins\": 120,\n  \"Hearts\": 3,\n  \"HeartsNextAt\": 2147483000\n}\n");
    Settings old(dir_);
    ASSERT_TRUE(succeeded(old.load()));
    EXPECT_EQ(old.getInt("Coins", 0), 120);
    EXPECT_EQ(old.getInt64("HeartsNextAt", 0), 2147483000);
    EXPECT_FALSE(old.dirty());

    // The sum is 2147483827, which is 180 more than a signed 32-bit number can hold. The first
    // operand must be 64-bit, or the addition itself would overflow.
    old.setInt64("HeartsNextAt", std::int64_t{2147483647} + 180);  // 2038-01-19 03:17:07 UTC
    old.setInt64("far", std::int64_t{1} << 40);
    old.setInt64("below", -(std::int64_t{1} << 40));
    ASSERT_TRUE(succeeded(old.flush()));
    Settings again(dir_);
    ASSERT_TRUE(succeeded(again.load()));
    EXPECT_EQ(again.getInt64("HeartsNextAt", 0), 2147483827);
    // The stored value is 1099511627776, and getInt limits it to 2147483647. Cutting off the high
    // bits would give 0 instead. The limit applies to the read alone, as getInt64 below still
    // returns the full number.
    EXPECT_EQ(again.getInt("far", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(again.getInt("below", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(again.getInt64("far", 0), std::int64_t{1} << 40);
    EXPECT_EQ(again.getInt("Coins", 0), 120);
}

TEST_F(SettingsTest, AWriteOfTheOtherTypeReplacesTheValue) {
    Settings store(dir_);
    ASSERT_TRUE(succeeded(store.load()));
    store.setInt("k", 5);
    // A key has one value of one type. The string takes the integer's place, so getInt falls back
    // to its default from here on, in memory as well as after a reload.
    store.setString("k", "five");
    EXPECT_EQ(store.getInt("k", -1), -1);
    EXPECT_EQ(store.getString("k", ""), "five");
    ASSERT_TRUE(succeeded(store.flush()));

    Settings again(dir_);
    ASSERT_TRUE(succeeded(again.load()));
    EXPECT_EQ(again.getString("k", ""), "five");
    again.setInt("k", 6);
    EXPECT_EQ(again.getString("k", "gone"), "gone");
    ASSERT_TRUE(succeeded(again.flush()));

    Settings last(dir_);
    ASSERT_TRUE(succeeded(last.load()));
    EXPECT_EQ(last.getInt("k", -1), 6);
    // Two types were written under the same key in turn, and the file still holds one entry.
    EXPECT_EQ(last.values().size(), 1u);
}

TEST_F(SettingsTest, FileIsSortedPrettyPrintedAndEndsInANewline) {
    Settings store(dir_);
    store.setInt("b", 2);
    store.setString("a", "x");
    store.setInt("C", -1);
    ASSERT_TRUE(succeeded(store.flush()));
    // Keys are ordered by byte value, so the capital C (67) comes before a (97) and b (98),
    // whatever the order of the set calls.
    EXPECT_EQ(readFile(file()), "{\n  \"C\": -1,\n  \"a\": \"x\",\n  \"b\": 2\n}\n");
}

// --- flushing -------------------------------------------------------------

TEST_F(SettingsTest, FlushWritesOnlyWhenSomethingChanged) {
    Settings store(dir_);
    ASSERT_TRUE(succeeded(store.load()));
    EXPECT_FALSE(store.dirty());
    // With nothing changed, flush is a success that does no work, so calling it often costs no
    // write.
    ASSERT_TRUE(succeeded(store.flush()));
    EXPECT_FALSE(fs::exists(file())) << "a clean store must not create a file";

    store.setInt("Coins", 3);
    EXPECT_TRUE(store.dirty());
    ASSERT_TRUE(succeeded(store.flush()));
    EXPECT_FALSE(store.dirty());
    ASSERT_TRUE(fs::exists(file()));

    // A sentinel written behind the store's back shows whether flush writes.
    writeFile(file(), "sentinel");
    // The store compares against what it knows in memory and does not look at the file, so it
    // leaves the foreign text alone.
    ASSERT_TRUE(succeeded(store.flush()));
    EXPECT_EQ(readFile(file()), "sentinel");

    // Coins is already 3 in memory, so the store stays clean although the file on disk no longer
    // says so.
    store.setInt("Coins", 3);
    EXPECT_FALSE(store.dirty()) << "writing the same value changes nothing";
    store.setString("Coins", "3");
    EXPECT_TRUE(store.dirty()) << "the same digits as a string are a new value";
    ASSERT_TRUE(succeeded(store.flush()));
    EXPECT_NE(readFile(file()), "sentinel");
}

TEST_F(SettingsTest, FlushLeavesNoTempFilesBehind) {
    Settings store(dir_);
    for (std::int32_t i = 0; i < 20; ++i) {
        store.setInt("counter", i);
        ASSERT_TRUE(succeeded(store.flush()));
    }
    // The whole listing is compared, so a stray file of any name fails the test, not just one with
    // the expected temp name.
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"settings.json"});
}

TEST_F(SettingsTest, FlushCreatesTheDataFolder) {
    // Neither level exists yet. Loading treats the missing folder as an empty store, and the first
    // flush has to create both levels.
    const fs::path nested = dir_ / "a" / "b";
    Settings store(nested);
    ASSERT_TRUE(succeeded(store.load()));
    store.setInt("Coins", 1);
    ASSERT_TRUE(succeeded(store.flush()));

    Settings reader(nested);
    ASSERT_TRUE(succeeded(reader.load()));
    EXPECT_EQ(reader.getInt("Coins", 0), 1);
}

TEST_F(SettingsTest, AFailedFlushReportsAndStaysDirtyUntilItSucceeds) {
    // A plain file where the data folder should be.
    const fs::path blocker = dir_ / "blocker";
    writeFile(blocker, "not a folder");
    // The data folder would have to lie inside a plain file. Loading still succeeds, as there is
    // no settings file to read, so the trouble first shows at flush.
    Settings store(blocker / "data");
    ASSERT_TRUE(succeeded(store.load()));
    store.setInt("Coins", 9);

    const engine::Status status = store.flush();
    ASSERT_FALSE(status.ok());
    const std::string& error = status.error();
    EXPECT_NE(error.find("settings: "), std::string::npos) << error;
    EXPECT_NE(error.find((blocker / "data").string()), std::string::npos) << error;
    // A failed flush must not clear the flag, or the next one would skip the write and Coins would
    // be lost.
    EXPECT_TRUE(store.dirty());

    // Once the plain file is gone, the same path can be created as a folder, and the same store
    // retries with the value it kept.
    fs::remove(blocker);
    ASSERT_TRUE(succeeded(store.flush()));
    EXPECT_FALSE(store.dirty());
    Settings reader(blocker / "data");
    ASSERT_TRUE(succeeded(reader.load()));
    EXPECT_EQ(reader.getInt("Coins", 0), 9);
}

// One huge value (a service's token, say) must not turn the whole file into
// one that the next start sets aside: the file that fits stays on disk.
TEST_F(SettingsTest, AFilePastTheLimitIsNotWrittenAndTheLastGoodOneStays) {
    Settings store(dir_);
    ASSERT_TRUE(succeeded(store.load()));
    store.setInt("levelHighest", 12);
    store.setInt("Coins", 340);
    ASSERT_TRUE(succeeded(store.flush()));
    const std::string good = readFile(file());

    // 2u << 20 is 2097152 characters, which is past the limit for the file, as the refusal below
    // shows.
    store.setString("__GamesServiceToken", std::string(2u << 20, 'a'));
    const engine::Status refused = store.flush();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("would pass the limit"), std::string::npos) << refused.error();
    // The refusal comes before the existing file is touched, so the earlier save is still there
    // byte for byte.
    EXPECT_EQ(readFile(file()), good);
    // The oversized value remains in memory as an unsaved change; it is kept out of the file, not
    // dropped.
    EXPECT_TRUE(store.dirty());

    Settings next(dir_);
    ASSERT_TRUE(succeeded(next.load()));  // not set aside
    EXPECT_EQ(next.getInt("levelHighest", 1), 12);
    EXPECT_EQ(next.getInt("Coins", 0), 340);
    // Once the value is gone again, writes go through.
    store.setString("__GamesServiceToken", "short");
    ASSERT_TRUE(succeeded(store.flush()));
    // A second load on the same instance takes in what the other store has since written.
    ASSERT_TRUE(succeeded(next.load()));
    EXPECT_EQ(next.getString("__GamesServiceToken", ""), "short");
}

TEST_F(SettingsTest, LoadRemovesLeftoverTempFilesOnly) {
    // The part after "settings.json." decides: a name with "tmp-" is removed even though its
    // content is a half-written save, while a damaged copy and an unrelated file stay.
    writeFile(dir_ / "settings.json.tmp-4242-0", "{\"half");
    writeFile(dir_ / "settings.json.damaged-5", "kept");
    writeFile(dir_ / "other.txt", "kept");
    writeFile(file(), "{\"Coins\": 4}");
    Settings store(dir_);
    ASSERT_TRUE(succeeded(store.load()));
    EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"settings.json", "settings.json.damaged-5", "other.txt"}));
    EXPECT_EQ(store.getInt("Coins", 0), 4);
}

// --- damaged and unreadable files -----------------------------------------

struct DamagedCase {
    const char* name;
    std::string bytes;
    int line;  // expected "line N: " in the error; 0 when no line applies
};

// "{", then `keys` lines "kN": N, then a float value on the line after them.
std::string manyKeysThenABadOne(int keys) {
    std::string text = "{\n";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
    return text + "\"bad\": 1.5\n}\n";
}

const std::vector<DamagedCase>& damagedCases() {
    static const std::vector<DamagedCase> cases = {
        {"broken json", "{\n  \"Coins\": 5,\n  \"Diamonds\": \n}\n", 4},
        {"cut off mid-write", "{\n  \"Coins\": 12", 2},
        {"array at top level", "[\n  1,\n  2\n]\n", 1},
        {"array after blank lines", "\n\n[1]", 3},
        {"number at top level", "42", 1},
        {"float value", "{\n  \"Coins\": 1.5\n}\n", 2},
        {"exponent value", "{\"Coins\": 1e2}", 1},
        {"one past int64 max", "{\n  \"a\": 1,\n  \"Coins\": 9223372036854775808\n}\n", 3},
        {"one below int64 min", "{\"Coins\": -9223372036854775809}", 1},
        {"beyond 64 bits", "{\"Coins\": 99999999999999999999}", 1},
        {"nested object", "{\n  \"a\": 1,\n  \"b\": {\"c\": 1}\n}", 3},
        {"array value", "{\"a\": [1]}", 1},
        {"boolean value", "{\"a\": true}", 1},
        {"null value", "{\"a\": null}", 1},
        {"empty file", "", 0},
        {"only whitespace", " \n\t\n", 0},
        {"binary junk", std::string("\x00\xff\xfe\x01junk\x80", 9), 1},
        {"broken utf-8 in a string", "{\"a\": \"\xff\xfe\"}", 1},
        {"trailing garbage", "{\"a\": 1}\n\nxyz", 3},
        {"comment", "{\n// note\n\"a\": 1}", 2},
        // The JSON reader stops at a NUL byte as if the text ended there.
        {"a NUL byte after the value", std::string("{\"Coins\":5}\0{\"x\": 1}", 20), 1},
        {"a NUL byte on a later line", std::string("{\n\"Coins\":5\n}\n\0", 15), 4},
        {"a bad key after thirty thousand good ones", manyKeysThenABadOne(30000), 30002},
        {"one byte more than a settings file may hold",
         "{\"a\": \"" + std::string(engine::kSettingsFile.maxBytes - 8, 'x') + "\"}", 0},
    };
    return cases;
}

TEST_F(SettingsTest, DamagedFilesAreReportedMovedAsideAndReplaced) {
    int index = 0;
    for (const auto& c : damagedCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own. They share one fixed second, so in a common folder
        // the later copies would receive numbered names.
        const fs::path dir = dir_ / ("case" + std::to_string(index++));
        fs::create_directories(dir);
        const fs::path path = dir / "settings.json";
        writeFile(path, c.bytes);

        Settings store(dir, &fixedClock);
        const engine::Status status = store.load();
        ASSERT_FALSE(status.ok());
        const std::string& error = status.error();
        const fs::path aside = dir / ("settings.json.damaged-" + std::to_string(kFixedTime));
        // rfind with start 0 can match only at the beginning, so this tests that the error starts
        // with the prefix.
        EXPECT_EQ(error.rfind("settings: " + path.string() + ": ", 0), 0u) << error;
        if (c.line > 0) {
            EXPECT_NE(error.find(": line " + std::to_string(c.line) + ": "), std::string::npos) << error;
        }
        EXPECT_NE(error.find("; moved aside to " + aside.string()), std::string::npos) << error;
        // Some cases hold raw bytes such as 0xff, and these must not reach the message unescaped.
        EXPECT_TRUE(isPrintableAscii(error)) << error;

        ASSERT_TRUE(fs::is_regular_file(aside));
        EXPECT_EQ(readFile(aside), c.bytes) << "the damaged file must be kept byte for byte";
        EXPECT_FALSE(fs::exists(path));
        // Nothing read before the fault is kept: even where a good Coins came first, the store is
        // empty and gives defaults.
        EXPECT_TRUE(store.values().empty());
        EXPECT_EQ(store.getInt("Coins", 77), 77);

        // The next flush puts a good file back, even before any write.
        ASSERT_TRUE(succeeded(store.flush()));
        store.setInt("Coins", 8);
        ASSERT_TRUE(succeeded(store.flush()));
        Settings reader(dir, &fixedClock);
        ASSERT_TRUE(succeeded(reader.load()));
        EXPECT_EQ(reader.getInt("Coins", 0), 8);
        // Later saves and loads in the same folder must leave the copy alone, since it is the one
        // remaining record of the old data.
        EXPECT_EQ(readFile(aside), c.bytes);
    }
}

TEST_F(SettingsTest, DamagesWithinOneSecondKeepEveryAsideCopy) {
    const std::vector<std::string> damages = {"{bad one", "[\"bad two\"]", "{\"x\": 2.5}"};
    // The first copy takes the plain name. When that is taken, a counter is added, so the second
    // and third end in "-1" and "-2".
    const std::string base = file().string() + ".damaged-" + std::to_string(kFixedTime);
    const std::vector<std::string> expectedAsides = {base, base + "-1", base + "-2"};

    for (std::size_t i = 0; i < damages.size(); ++i) {
        writeFile(file(), damages[i]);
        Settings store(dir_, &fixedClock);
        const engine::Status status = store.load();
        ASSERT_FALSE(status.ok());
        const std::string& error = status.error();
        EXPECT_NE(error.find("moved aside to " + expectedAsides[i]), std::string::npos) << error;
    }
    // Checked after the last load, so a later move that replaced an earlier copy would be caught
    // here.
    for (std::size_t i = 0; i < damages.size(); ++i) {
        EXPECT_EQ(readFile(expectedAsides[i]), damages[i]) << expectedAsides[i];
    }
}

TEST_F(SettingsTest, AnUnreadableFileIsReportedAndTheGameGoesOn) {
    // Tests run as root, where permissions do not stop a read; a folder in the
    // file's place cannot be read by anyone.
    fs::create_directories(file());
    // The file inside makes the folder non-empty, so it must be renamed as a whole; its content is
    // looked for under the new name below.
    writeFile(file() / "inside.txt", "keep me");

    Settings store(dir_, &fixedClock);
    const engine::Status status = store.load();
    ASSERT_FALSE(status.ok());
    const std::string& error = status.error();
    const fs::path aside = dir_ / ("settings.json.damaged-" + std::to_string(kFixedTime));
    EXPECT_EQ(error.rfind("settings: " + file().string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("moved aside to " + aside.string()), std::string::npos) << error;
    EXPECT_TRUE(store.values().empty());
    EXPECT_EQ(readFile(aside / "inside.txt"), "keep me");

    store.setString("__LEADERBOARDID", "board");
    ASSERT_TRUE(succeeded(store.flush()));
    // With the folder out of the way, the same name can hold a regular file again, and saving
    // works without any help from the caller.
    EXPECT_TRUE(fs::is_regular_file(file()));
    Settings reader(dir_);
    ASSERT_TRUE(succeeded(reader.load()));
    EXPECT_EQ(reader.getString("__LEADERBOARDID", ""), "board");
}

// Anything but a regular file in the file's place is refused at once (never
// read from, never waited on) and moved aside like a damaged file.
TEST_F(SettingsTest, SpecialFilesAreRefusedAtOnceAndMovedAside) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing and so
        // convert to one.
        void (*make)(const fs::path&);
        const char* says;
    };
    const Case cases[] = {
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "is not a regular file"},
        {"a named pipe with no writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "is a folder"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = dir_ / ("case" + std::to_string(index++));
        fs::create_directories(dir);
        c.make(dir / "settings.json");
        Settings store(dir, &fixedClock);
        // Opening a pipe for reading normally waits for a writer, and a read to the end of
        // /dev/zero would not finish, so a load that lacks the type check hangs here instead of
        // failing.
        const engine::Status status = store.load();
        ASSERT_FALSE(status.ok());
        const std::string& error = status.error();
        EXPECT_EQ(error.rfind("settings: " + (dir / "settings.json").string() + ": " + c.says + "; moved aside to ", 0),
                  0u)
            << error;
        const fs::path aside = dir / ("settings.json.damaged-" + std::to_string(kFixedTime));
        // symlink_status describes the link itself and not its target, so what is checked is the
        // entry that was moved.
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        EXPECT_TRUE(store.values().empty());
        store.setInt("Coins", 3);
        ASSERT_TRUE(succeeded(store.flush()));
        // Not following links matters here too: the save must have put a real file under the name,
        // not written through a link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "settings.json")));
    }
}

// Two games on one data folder: one's start-up cleanup must never take the
// temp file of the other's save in progress.
TEST_F(SettingsTest, StartUpCleanupLeavesAnotherProcessesSaveAlone) {
    // The child saves over and over while the parent keeps starting stores on the same folder, so
    // load's cleanup and the other process's temp file meet many times.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        Settings store(dir_);
        // A test assertion in the child would be recorded in the child's memory and lost to the
        // parent, so failures are counted and handed over through the exit code.
        int failures = 0;
        for (std::int32_t i = 0; i < 400; ++i) {
            store.setInt("counter", i);
            if (!store.flush()) ++failures;
        }
        ::_exit(failures > 0 ? 1 : 0);
    }
    int status = 0;
    for (;;) {
        // A new store each time round, because each load is what a starting game does, cleanup
        // included.
        Settings other(dir_);
        (void)other.load();  // sees the old file or the new one, each whole
        // WNOHANG returns 0 at once while the child is still running, which keeps the loads going.
        // The child's id comes back when it has ended, and its status is then in the variable
        // above.
        const pid_t done = ::waitpid(writer, &status, WNOHANG);
        ASSERT_GE(done, 0);
        if (done == writer) break;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save of the other process failed";
    Settings reader(dir_);
    ASSERT_TRUE(succeeded(reader.load()));
    // The child counts from 0 to 399, so its last save must be the one on disk, undisturbed by the
    // parent's loads.
    EXPECT_EQ(reader.getInt("counter", -1), 399);
}

// --- parsing ----------------------------------------------------------------

TEST(SettingsParseTest, AcceptsEveryWellFormedFileAndSerializesItBack) {
    struct Case {
        const char* name;
        std::string text;
        Settings::Map expected;
    };
    // A leading byte order mark and blanks around the object are skipped, minus zero is stored as
    // 0, and a repeated key keeps its last value even if the type changes. The escapes give 11
    // bytes: 2 for the first letter, 5 single ones with the NUL among them, and 4 for the
    // surrogate pair, which becomes one UTF-8 character.
    const std::vector<Case> cases = {
        {"empty object", "{}", {}},
        {"spaced empty object", " \r\n{ \n }\n\n", {}},
        {"byte order mark", "\xEF\xBB\xBF{\"a\": 1}", {{"a", std::int32_t{1}}}},
        {"minus zero", "{\"a\": -0}", {{"a", std::int32_t{0}}}},
        {"int32 limits",
         "{\"lo\": -2147483648, \"hi\": 2147483647}",
         {{"lo", std::numeric_limits<std::int32_t>::min()}, {"hi", std::numeric_limits<std::int32_t>::max()}}},
        // Whole numbers are 64-bit: Unix seconds after 2038 among them.
        {"past 32 bits",
         "{\"a\": 1, \"next\": 2147483648, \"Coins\": 1099511627776, \"before\": -2147483649}",
         {{"a", std::int64_t{1}},
          {"next", std::int64_t{2147483648}},
          {"Coins", std::int64_t{1099511627776}},
          {"before", std::int64_t{-2147483649}}}},
        {"int64 limits",
         "{\"lo\": -9223372036854775808, \"hi\": 9223372036854775807}",
         {{"lo", std::numeric_limits<std::int64_t>::min()}, {"hi", std::numeric_limits<std::int64_t>::max()}}},
        {"escapes",
         "{\"s\": \"\\u00fc\\n\\\"\\\\\\/\\u0000\\ud83c\\udfae\"}",
         {{"s", std::string("\xC3\xBC\n\"\\/\0\xF0\x9F\x8E\xAE", 11)}}},
        {"later duplicate wins", "{\"a\": 1, \"a\": \"x\"}", {{"a", std::string("x")}}},
        {"mixed",
         "{\n  \"Coins\": 120,\n  \"__LEADERBOARDID\": \"id\"\n}\n",
         {{"Coins", std::int32_t{120}}, {"__LEADERBOARDID", std::string("id")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = engine::parseSettings(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);

        // Starts from the expected map and not from the parsed one, so the serializer is tested on
        // known values, and parsing its output must give the same map again.
        const auto again = engine::parseSettings(engine::serializeSettings(c.expected));
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(*again, c.expected);
    }
}

// Files keep the exact text that the JSON library writes (2-space indent,
// sorted keys, UTF-8 kept, control characters escaped), byte for byte.
TEST(SettingsParseTest, SerializesAsTheJsonLibraryWrites) {
    const std::vector<engine::SettingsMap> cases = {
        {},
        {{"a", std::int32_t{1}}},
        {{"lo", std::numeric_limits<std::int32_t>::min()}, {"hi", std::numeric_limits<std::int32_t>::max()}},
        {{"Coins", std::int32_t{120}}, {"__LEADERBOARDID", std::string("com.example.a-long-board-name")}},
        {{"q\"uote\\", std::string("tab\there\nline\r\b\f/")},
         {"ctl", std::string("\x01\x1f\x7f end", 7)},
         {"nul", std::string("a\0b", 3)},
         {"\xC3\xBC", std::string("\xF0\x9F\x8E\xAE")},
         {"", std::string()}},
    };
    for (const auto& values : cases) {
        // Must begin as an object: a default JSON value is null, and an empty map would then be
        // written as "null" and not "{}".
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : values) std::visit([&](const auto& v) { object[key] = v; }, value);
        const std::string expected = object.dump(2, ' ', false) + "\n";
        EXPECT_EQ(engine::serializeSettings(values), expected);
        // The second form writes into a string that the caller keeps. Its old content must be
        // replaced, not appended to, and here it is longer than some of the results.
        std::string reused = "left over from a longer file, to be replaced entirely";
        engine::serializeSettings(values, reused);
        EXPECT_EQ(reused, expected);
    }
}

// --- the default folder -----------------------------------------------------

TEST(DefaultDataDirTest, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* expected;
    };
    // XDG_DATA_HOME counts only as an absolute path. Unset, empty and relative values all lead to
    // .local/share under HOME.
    const Case cases[] = {
        {"/xdg", "/home/u", "/xdg/zigzag"},
        {nullptr, "/home/u", "/home/u/.local/share/zigzag"},
        {"", "/home/u", "/home/u/.local/share/zigzag"},
        {"relative/dir", "/home/u", "/home/u/.local/share/zigzag"},
    };
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied into strings because setenv may change or free the text that getenv points to.
    // nullopt records that the variable was unset, which differs from being empty.
    const std::optional<std::string> savedXdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    const std::optional<std::string> savedHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        if (c.xdg) {
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        ::setenv("HOME", c.home, 1);
        // EXPECT and not ASSERT, so that a wrong answer does not end the test before the
        // environment is put back below.
        EXPECT_EQ(engine::FileStorage::system().dataFolder("zigzag"), fs::path(c.expected));
    }

    if (savedXdg) {
        ::setenv("XDG_DATA_HOME", savedXdg->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    if (savedHome) {
        ::setenv("HOME", savedHome->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// --- killed mid-write -------------------------------------------------------

// Must match longText() in settings_writer_main.cpp.
bool isLongTextOf(const std::string& text, std::int32_t counter) {
    const std::string prefix = std::to_string(counter) + ":";
    // The letter depends on the counter, so text from two different writes shows up. Counter 27
    // gives 27 % 26 = 1, so "27:" is followed by 65536 times the letter b.
    const char letter = static_cast<char>('a' + counter % 26);
    // The size and prefix are checked first, so the iterator moved past the prefix cannot run
    // beyond the end of a short text.
    return text.size() == prefix.size() + 64 * 1024 && text.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(),
                       [letter](char c) { return c == letter; });
}

TEST_F(SettingsTest, KillingTheWriterAtAnyMomentLeavesAGoodFile) {
    constexpr int kKills = 200;
    // A fixed seed repeats the same sequence of delays in each run, though where in a save the
    // kill lands still depends on the machine.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delayMicros(0, 3000);

    const std::string writer = ZIGZAG_SETTINGS_WRITER;
    const std::string dir = dir_.string();
    // Zero is also the default of the read below, so a missing counter in the first round fails
    // the check that it has grown.
    std::int32_t lastCounter = 0;

    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        // The pipe tells the parent when the writer has finished its first flush. Both ends close
        // on exec by default, and the child clears that flag for the end that the writer needs.
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const std::string readyFd = std::to_string(ready[1]);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::fcntl(ready[1], F_SETFD, 0);  // the write end goes through exec
            ::execl(writer.c_str(), writer.c_str(), dir.c_str(), readyFd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end by now, so a writer that dies early makes this
        // return 0. With that end still open the read would wait forever.
        const ssize_t got = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        if (got != 1) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            FAIL() << "writer ended before its first flush, status " << status;
        }

        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the death ensures that no writer is still at work on the folder when the
        // store loads it.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The writer has to be running when it is killed; one that had already exited would mean
        // that the kill interrupted nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "writer stopped on its own (exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";

        // Plays the next start of the game: the load must succeed with the file just as the killed
        // process left it.
        Settings store(dir_);
        ASSERT_TRUE(succeeded(store.load()));
        // The writer reports ready only after its first flush, so every
        // round must have moved the counter on.
        const std::int32_t counter = store.getInt("counter", 0);
        ASSERT_GT(counter, lastCounter) << "the counter went backwards or a finished flush was lost";
        // Both keys are saved in one flush, so the text must belong to the counter read with it. A
        // mixture would mean that a file was seen half replaced.
        ASSERT_TRUE(isLongTextOf(store.getString("long", ""), counter)) << "the two keys come from different writes";
        EXPECT_EQ(store.values().size(), 2u);
        // The same folder serves all the rounds, so the next writer has to carry on from this
        // number for the check above to hold.
        lastCounter = counter;
    }

    // The last load removed the temp files of cut-off flushes.
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"settings.json"});
}

}  // namespace
