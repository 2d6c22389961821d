// The backend's dependency check at start-up: its outcome follows real
// conditions, and only a failure writes a line.
#include <gtest/gtest.h>

#include "loopback_service.h"
#include "services/BackendInit.h"
#include "services_fixture.h"

namespace {

const char* kBackendScene = R"([ { "name": "Backend", "components": [ { "class": "BackendInit" } ] } ])";

class BackendInitTest : public ServicesFixture {
protected:
    bool checked() {
        return runUntil([&] { return first<BackendInit>().hasApp() || !lines("error").empty(); });
    }
};

TEST_F(BackendInitTest, AllDependenciesAvailableKeepsTheAppAndLogsNothing) {
    startServices(kBackendScene);
    ASSERT_TRUE(checked());
    EXPECT_TRUE(first<BackendInit>().hasApp());
    EXPECT_TRUE(lines("error").empty());
    EXPECT_TRUE(lines("log").empty());
}

TEST_F(BackendInitTest, FailuresNameTheStatus) {
    struct Case {
        const char* what;
        std::string url;
        const char* status;
    };
    LoopbackService unhealthy(root / "unhealthy.sqlite", /*unhealthy=*/true);
    const std::vector<Case> cases = {
        {"no server answers", "http://127.0.0.1:1", "UnavailableMissing"},
        {"the server is not healthy", unhealthy.url(), "UnavailableOther"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        servicesUrl = c.url;
        startServices(kBackendScene);
        ASSERT_TRUE(checked());
        EXPECT_FALSE(first<BackendInit>().hasApp());
        EXPECT_EQ(lines("error"),
                  std::vector<std::string>{std::string("Could not resolve all backend dependencies: ") + c.status});
        stop();
        out.str("");
    }
}

TEST_F(BackendInitTest, ADataFolderThatCannotBeWrittenIsUnavailableDisabled) {
    // The data folder would have to live inside a plain file.
    writeFile("data/blocked", "a file, not a folder");
    servicesUrl = "http://127.0.0.1:1";  // the embedded store cannot open there either
    dataDir = root / "data" / "blocked" / "zigzag";
    startServices(kBackendScene);
    ASSERT_TRUE(checked());
    EXPECT_EQ(lines("error").back(), "Could not resolve all backend dependencies: UnavailableDisabled");
}

// A check whose scene is gone by the time it answers is dropped.
TEST_F(BackendInitTest, AnAnswerAfterAReloadReachesOnlyTheNewScene) {
    LoopbackService slow(root / "slow.sqlite", /*unhealthy=*/true, /*healthDelayMs=*/300);
    servicesUrl = slow.url();
    startServices(kBackendScene);
    engine->reloadScene();
    frames(1);  // the first scene is gone before either check answers
    ASSERT_TRUE(runUntil([&] { return !lines("error").empty(); }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    runUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(lines("error").size(), 1u);  // the old scene's answer was dropped
    services.reset();
}

}  // namespace
