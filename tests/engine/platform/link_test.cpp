/*
 * Drives the engine's openLink and openBundledPage against a headless platform that records each
 * address instead of opening it, then starts real child processes through launchDetached. An
 * engine test calls make() first, then checks two places: the trace text in `out`, and `opened`,
 * the list of addresses that got as far as the platform. A refusal must leave an error line in the
 * first and nothing in the second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_link.h"
#include "engine/runtime/engine.h"

namespace {

// Records what reaches the system's handler; can be told to fail.
class RecordingPlatform final : public engine::HeadlessBackend {
public:
    // Points at the fixture's list and must be set before the first openLink, which dereferences
    // it unchecked.
    std::vector<std::string>* opened = nullptr;
    bool fail = false;
    // The address is recorded before the failure is returned, so a failing handler still counts as
    // reached.
    engine::Status openLink(std::string_view url) override {
        opened->emplace_back(url);
        if (fail) return engine::Error{"no handler"};
        return {};
    }
};

class LinkTest : public ::testing::Test {
protected:
    // Called from the test body, not from SetUp, because each test picks whether the handler
    // fails.
    void make(bool fail) {
        // The random suffix keeps test processes running side by side out of each other's folder,
        // which TearDown deletes.
        dir = std::filesystem::temp_directory_path() / ("zigzag-link-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        platform = std::make_unique<RecordingPlatform>();
        platform->opened = &opened;
        platform->fail = fail;
        engine::EngineDesc desc{
            .assetDir = dir,
            .dataDir = dir,
            .trace = true,
            .out = &out,
            .err = &err,
            .platform = platform.get(),
        };
        e = std::make_unique<engine::Engine>(std::move(desc));
    }
    void TearDown() override {
        // The engine was given plain pointers to the platform and both streams, so it goes first,
        // while they still exist. The error_code overload keeps a failed removal from throwing.
        e.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::vector<std::string> opened;
    std::ostringstream out, err;
    std::unique_ptr<RecordingPlatform> platform;
    std::unique_ptr<engine::Engine> e;
};

TEST_F(LinkTest, RefusesAnythingButHttpAndHttps) {
    make(false);
    const char* refused[] = {
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://example.com/x",
        "http:/x",
        "https://",
        "http://exa mple.com/",
        "https://example.com/a b",
        "http://example.com/\n",
        "",
        "//example.com",
        "mailto:someone@example.com",
        "https:///path",
        "http://x\n99 9.999 quit",
        "http://x\r\x01\x7f",
    };
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        // Emptied for each address, so that the line count below belongs to this one alone.
        out.str("");
        e->openLink(url);
        // The address is quoted with its control characters escaped: one trace line, never a forged second one.
        EXPECT_NE(out.str().find(" error link: refused '" + engine::Trace::escaped(url) + "'"), std::string::npos)
            << out.str();
        const std::string printed = out.str();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        // An accepted address is traced with the kind `link` between spaces; a refusal has `link:`
        // with a colon, so it does not match.
        EXPECT_EQ(out.str().find(" link "), std::string::npos);
    }
    EXPECT_TRUE(opened.empty()) << "a refused address never reaches the system";
}

TEST_F(LinkTest, HandsOnHttpAndHttpsAndTracesThem) {
    make(false);
    const char* accepted[] = {"https://example.com/zigzag", "http://example.org/a?b=c&d=e#f", "HTTPS://EXAMPLE.COM"};
    for (const char* url : accepted) {
        SCOPED_TRACE(url);
        out.str("");
        e->openLink(url);
        // The whole trace is compared: frame 0 at time 0.000, since no frame has run, and the
        // address unchanged, capitals included.
        EXPECT_EQ(out.str(), "0 0.000 link " + std::string(url) + "\n");
    }
    EXPECT_EQ(opened, (std::vector<std::string>(std::begin(accepted), std::end(accepted))));
}

// A page shipped with the game opens as a local file, its path escaped; a
// name that leaves the pages' folder, or names no page there, never reaches
// the system.
TEST_F(LinkTest, BundledPagesOpenAsFilesAndNothingElseDoes) {
    make(false);
    std::filesystem::create_directories(dir / "site");
    std::ofstream(dir / "site" / "about.html") << "<p>about</p>";
    std::filesystem::create_directories(dir / "site" / "inner");
    // This file really exists one level above the pages, so `../secret.txt` is refused for leaving
    // the folder, not for being missing.
    std::ofstream(dir / "secret.txt") << "x";
    const char* refused[] = {"", "missing.html", "../secret.txt", "inner", "inner/x.html", "/etc/passwd",
                             ".", "about.html#a b", "about.html#\n", "about html", "https://example.com/"};
    for (const char* page : refused) {
        SCOPED_TRACE(page);
        out.str("");
        e->openBundledPage(page);
        EXPECT_NE(out.str().find(" error link: no page"), std::string::npos) << out.str();
    }
    EXPECT_TRUE(opened.empty());
    out.str("");
    e->openBundledPage("about.html#store");
    const std::string expected =
        "file://" + std::filesystem::absolute(dir).lexically_normal().string() + "/site/about.html#store";
    // One entry after twelve calls: the eleven refused names added nothing, and the fragment
    // `#store` stays on the address.
    EXPECT_EQ(opened, std::vector<std::string>{expected});
    EXPECT_EQ(out.str(), "0 0.000 link " + expected + "\n");
}

TEST_F(LinkTest, AHandlerFailureIsAnErrorNotALink) {
    make(true);
    e->openLink("https://example.com/zigzag");
    // An exact match, so the failed address gets the error line and no `link` line besides.
    EXPECT_EQ(out.str(), "0 0.000 error link: https://example.com/zigzag: no handler\n");
}

TEST(DesktopLink, PassesTheAddressAsOneArgumentWithoutAShell) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zigzag-spawn-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    // A shell would split this at the spaces and run the substitution.
    const std::filesystem::path target = dir / "a b;$(touch pwned)&c";
    // touch creates a file named by its argument, so a file with the full odd name proves that the
    // argument arrived whole.
    const engine::Status launched = engine::launchDetached("touch", target.string());
    ASSERT_TRUE(launched.ok()) << launched.error();
    // The child runs on its own; wait for its effect, not for a time.
    for (int i = 0; i < 1000 && !std::filesystem::exists(target); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait gives up after 1000 polls of 10 ms, about ten seconds, so a child that never ran
    // fails here.
    EXPECT_TRUE(std::filesystem::exists(target));
    // Split at the first space, the argument would have created `a` in this folder; a substitution
    // that ran would have left `pwned` in the working directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
    std::filesystem::remove_all(dir);
}

// A program that cannot be started must show in the returned status, with its name in the error
// text.
TEST(DesktopLink, AMissingProgramIsReported) {
    const engine::Status launched = engine::launchDetached("zigzag-no-such-program", "https://example.com/");
    ASSERT_FALSE(launched.ok());
    EXPECT_NE(launched.error().find("zigzag-no-such-program"), std::string::npos) << launched.error();
}

}  // namespace
