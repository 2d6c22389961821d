// Both links to the online service, the service core in this process and
// HTTP to a server on a loopback port, carry the same route table: the same
// calls get the same answers, outside text in ids never reaches another
// operation, and a service out of reach is status 0 with a reason.
#include "online/service_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "loopback_service.h"
#include "online/platform_services.h"

namespace {

namespace fs = std::filesystem;
namespace call = service::call;

// Waits for the one answer of `request`; the connection answers on a thread
// of its own (the HTTP one after its time-out at worst).
online::ServiceReply ask(online::ServiceConnection& connection, service::Request request) {
    auto answer = std::make_shared<std::promise<online::ServiceReply>>();
    auto future = answer->get_future();
    connection.send(std::move(request), [answer](online::ServiceReply reply) { answer->set_value(std::move(reply)); });
    return future.get();
}

class ServiceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("online_connection_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path catalogue() const { return fs::path(ZIGZAG_ASSET_DIR) / "ads" / "catalogue.json"; }

    fs::path dir;
    engine::HeadlessBackend platform;
};

TEST_F(ServiceConnectionTest, BothTransportsGiveTheSameAnswers) {
    LoopbackService server(dir / "server.sqlite");
    auto http = online::connectHttpService(platform, server.url() + "/");
    auto embedded = online::connectEmbeddedService(dir / "data", catalogue(), testing_support::textReplayCheck());
    ASSERT_TRUE(http && embedded);
    EXPECT_EQ(http->describe(), server.url());  // the trailing '/' is dropped
    EXPECT_EQ(embedded->describe(), "embedded");
    EXPECT_NE(http->tokenKey(), embedded->tokenKey());  // each keeps its own account

    struct Step {
        std::string what;
        int status;
        bool sameBody;  // false where the answer names the player
    };
    // One run of the same calls on one connection; returns its answers.
    auto run = [](online::ServiceConnection& c) {
        std::vector<online::ServiceReply> replies;
        replies.push_back(ask(c, call::createPlayer()));
        const std::string token = replies.back().body.value("token", "");
        replies.push_back(ask(c, call::me(token)));
        // The same runs on both (test replays, text_replays.hpp).
        replies.push_back(ask(c, call::submitScore(token, "main", -42, "run won level 1 seed 7 paths 1 steps 50 build test #1")));
        replies.push_back(ask(c, call::submitScore(token, "main", 7, "run won level 6 seed 7 paths 6 steps 300 build test #2")));
        replies.push_back(ask(c, call::top("main", 10)));
        replies.push_back(ask(c, call::around(token, "main", 5)));
        replies.push_back(ask(c, call::setProgress(token, "first", 50)));
        replies.push_back(ask(c, call::achievements(token)));
        replies.push_back(ask(c, call::ad("banner")));
        const std::string adId = replies.back().body.value("id", "");
        replies.push_back(ask(c, call::adImage(adId)));
        replies.push_back(ask(c, call::adEvent(adId, "click")));
        replies.push_back(ask(c, call::health()));
        // What the service turns away, the same on both.
        replies.push_back(ask(c, call::me("")));
        replies.push_back(ask(c, call::top("main", 0)));
        replies.push_back(ask(c, call::top("a b", 10)));
        replies.push_back(ask(c, call::setProgress(token, "first", 101)));
        replies.push_back(ask(c, call::ad("popup")));
        replies.push_back(ask(c, call::adEvent(adId, "view")));
        return replies;
    };
    const std::vector<Step> steps = {
        {"createPlayer", 201, false},     {"me", 200, false},          {"submitScore", 200, true},
        {"submitScore again", 200, true}, {"top", 200, false},         {"around", 200, false},
        {"setProgress", 200, true},       {"achievements", 200, true}, {"ad", 200, true},
        {"adImage", 200, true},           {"adEvent", 200, true},      {"health", 200, true},
        {"me unsigned", 401, true},       {"top limit 0", 400, true},  {"top bad board", 400, true},
        {"progress 101", 400, true},      {"ad popup", 404, true},     {"adEvent view", 400, true},
    };
    const auto overHttp = run(*http);
    const auto inProcess = run(*embedded);
    ASSERT_EQ(overHttp.size(), steps.size());
    ASSERT_EQ(inProcess.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(overHttp[i].status, steps[i].status) << steps[i].what << ": " << overHttp[i].body.dump();
        EXPECT_EQ(inProcess[i].status, steps[i].status) << steps[i].what << ": " << inProcess[i].body.dump();
        if (steps[i].sameBody) {
            EXPECT_EQ(overHttp[i].body, inProcess[i].body) << steps[i].what;
        }
        EXPECT_EQ(overHttp[i].bytes, inProcess[i].bytes) << steps[i].what;
    }
    // The answers themselves, read once.
    EXPECT_EQ(testing_support::standing(inProcess[3].body), (nlohmann::json{{"best", 7}, {"rank", 1}, {"total", 1}}));
    EXPECT_EQ(inProcess[4].body["entries"][0]["score"], 7);
    EXPECT_EQ(inProcess[6].body, (nlohmann::json{{"progress", 50}, {"unlocked", false}}));
    EXPECT_EQ(inProcess[11].body["status"], "ok");
    const std::string& picture = inProcess[9].bytes;
    ASSERT_GE(picture.size(), 4u);
    EXPECT_TRUE(picture.starts_with("\x89PNG") || picture.starts_with("\xff\xd8")) << "a PNG or JPEG file";
    EXPECT_TRUE(inProcess[9].body.is_null());
    EXPECT_EQ(inProcess[13].body["error"], "limit must be a whole number from 1 to 100");
}

TEST_F(ServiceConnectionTest, OutsideTextInAnIdNeverReachesAnotherOperation) {
    LoopbackService server(dir / "server.sqlite");
    auto http = online::connectHttpService(platform, server.url());
    auto embedded = online::connectEmbeddedService(dir / "data", catalogue(), testing_support::textReplayCheck());
    for (online::ServiceConnection* c : {http.get(), embedded.get()}) {
        const std::string token = ask(*c, call::createPlayer()).body.value("token", "");
        ASSERT_FALSE(token.empty()) << c->describe();
        // Ids that read as other paths or queries if they were pasted in.
        for (const char* board : {"main/scores/me", "../../players", "main?limit=1", "main%2Ftop", "main/top"}) {
            const online::ServiceReply r = ask(*c, call::submitScore(token, board, 5, testing_support::wonReplay(5)));
            EXPECT_TRUE(r.status == 400 || r.status == 404) << c->describe() << " " << board << ": " << r.status;
        }
        // "me" is a valid id, and its own board.
        EXPECT_EQ(ask(*c, call::submitScore(token, "me", 5, testing_support::wonReplay(5))).status, 200) << c->describe();
        EXPECT_EQ(ask(*c, call::top("me", 10)).body.value("total", -1), 1) << c->describe();
        // Nothing of the others reached a board.
        EXPECT_EQ(ask(*c, call::top("main", 10)).body.value("total", -1), 0) << c->describe();
    }
    EXPECT_EQ(server.requests("POST /v1/players"), 1);
    EXPECT_EQ(server.requests("GET /v1/leaderboards/main/top"), 1);
}

TEST_F(ServiceConnectionTest, AServiceOutOfReachAnswersStatusZeroWithAReason) {
    int closedPort = 0;
    {
        LoopbackService gone(dir / "gone.sqlite");
        closedPort = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    auto http = online::connectHttpService(platform, "http://127.0.0.1:" + std::to_string(closedPort), 2);
    const online::ServiceReply refused = ask(*http, call::health());
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());

    // A data folder that cannot be made (a file is in its place): every call
    // answers with the reason, the second too.
    std::ofstream(dir / "blocked") << "not a folder";
    auto embedded = online::connectEmbeddedService(dir / "blocked" / "data", catalogue());
    for (int i = 0; i < 2; ++i) {
        const online::ServiceReply r = ask(*embedded, call::health());
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.error.starts_with("the embedded service cannot open its store: ")) << r.error;
    }
}

}  // namespace
