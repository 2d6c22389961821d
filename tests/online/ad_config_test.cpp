// The ad layer's test configuration (--ads FILE): what each field makes the
// network do, the defaults of what it leaves out, and one error line naming
// the file and the field for anything else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "online/ad_network.h"

namespace {

namespace fs = std::filesystem;
using online::ads::AdFormat;

// Each test gives JSON text to `read`, which writes it to a temporary file and hands back what
// `readAdConfig` makes of that file, so the parser is tested through a real path. The same path is
// the start of the error lines the tests expect.
class AdConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Test name and process id keep tests run side by side in separate processes from
        // overwriting each other's file.
        file = fs::temp_directory_path() /
               ("online_ad_config_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(::getpid()) + ".json");
    }
    // Removing a file that is already gone is no error here, which the test that deletes it itself
    // relies on.
    void TearDown() override { fs::remove(file); }
    engine::Result<online::ads::AdConfig> read(const std::string& text) {
        // The unnamed stream closes at the end of this statement, so the text is on disk before it
        // is read. Opening truncates, so repeated calls in one test don't append.
        std::ofstream(file) << text;
        return online::ads::readAdConfig(file.string());
    }
    fs::path file;
};

TEST_F(AdConfigTest, EachFieldSetsItsFormatAndTheRestKeepTheirDefaults) {
    auto config = read(R"({"latency": 0.05, "countdown": 3,
        "rewarded": {"loadError": "No fill", "canShow": false, "openError": "Busy",
                     "paid": {"amount": 1200, "currency": "EUR"}}})");
    ASSERT_TRUE(config) << config.error();
    EXPECT_DOUBLE_EQ(config->latencySeconds, 0.05);
    EXPECT_DOUBLE_EQ(config->countdownSeconds, 3);
    // `at` throws for an absent key, so formats the text leaves out need an entry too.
    const auto& rewarded = config->formats.at(AdFormat::Rewarded);
    EXPECT_EQ(rewarded.loadError, "No fill");
    EXPECT_FALSE(rewarded.canShow);
    EXPECT_EQ(rewarded.openError, "Busy");
    EXPECT_EQ(rewarded.paidAmount, 1200);
    EXPECT_EQ(rewarded.paidCurrency, "EUR");
    for (AdFormat other : {AdFormat::Banner, AdFormat::Interstitial}) {
        const auto& b = config->formats.at(other);
        EXPECT_FALSE(b.loadError || b.openError) << online::ads::formatName(other);
        EXPECT_TRUE(b.canShow);
        EXPECT_EQ(b.paidAmount, 1500);
        EXPECT_EQ(b.paidCurrency, "USD");
    }
    // The first text set both times, so their defaults show only with an empty object.
    auto empty = read("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_DOUBLE_EQ(empty->latencySeconds, 0.25);
    EXPECT_DOUBLE_EQ(empty->countdownSeconds, 5);
}

TEST_F(AdConfigTest, AnythingElseIsOneLineNamingTheFileAndTheField) {
    struct Case {
        std::string text;
        std::string error;  // after "FILE: "
    };
    // Errors inside a format's object carry its name as a prefix. A fault within `paid`, be it a
    // fractional amount or an extra key, is reported as `paid` itself, not as the inner key.
    const std::vector<Case> cases = {
        {"not json", "not valid JSON"},
        {"[1]", "expected an object"},
        {R"({"latency": 61})", "bad or unknown field 'latency'"},
        {R"({"latency": -1})", "bad or unknown field 'latency'"},
        {R"({"countdown": "3"})", "bad or unknown field 'countdown'"},
        {R"({"popup": {}})", "bad or unknown field 'popup'"},
        {R"({"banner": 5})", "banner: expected an object"},
        {R"({"interstitial": {"canShow": "no"}})", "interstitial: bad or unknown field 'canShow'"},
        {R"({"rewarded": {"paid": {"amount": 1.5, "currency": "EUR"}}})", "rewarded: bad or unknown field 'paid'"},
        {R"({"rewarded": {"paid": {"amount": 1, "currency": "EUR", "x": 0}}})",
         "rewarded: bad or unknown field 'paid'"},
        {R"({"banner": {"loadErrors": "x"}})", "banner: bad or unknown field 'loadErrors'"},
    };
    for (const Case& c : cases) {
        auto config = read(c.text);
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error(), file.string() + ": " + c.error) << c.text;
    }
    // The last case left its file behind; without this the read would find it.
    fs::remove(file);
    auto missing = online::ads::readAdConfig(file.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), file.string() + ": cannot read the file");
}

}  // namespace
