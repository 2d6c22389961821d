// The Redis store on a real three-primary cluster: found from one seed, boards
// spread over nodes, and a board's slot moved between nodes under the client
// (ASK while it migrates, MOVED after) without a wrong answer.
#include "support/processes.hpp"
#include "support/text_replays.hpp"

#include <service/redis_store.hpp>
#include <service/service.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <sstream>
#include <thread>

namespace service {
namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(RedisCluster, ServesBoardsAndFollowsASlotThatMoves) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    testing_support::RedisCluster cluster;
    const auto& ports = cluster.ports();
    // One seed is enough: the client finds the other nodes in the slot map.
    auto store = std::make_unique<RedisStore>(
        RedisClientDesc{.seeds = parseRedisEndpoints("127.0.0.1:" + std::to_string(ports[1]))});
    RedisStore& redis = *store;
    Service svc(std::move(store), AdCatalogue(), ServiceDesc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()});
    ASSERT_TRUE(redis.client().clusterMode());

    std::vector<std::string> tokens;
    for (int i = 0; i < 6; ++i) tokens.push_back(svc.createPlayer("p" + std::to_string(i)).body["token"].get<std::string>());
    for (int b = 0; b < 12; ++b)
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(svc.submitScore(tokens[static_cast<std::size_t>(i)], "board" + std::to_string(b), i * 10, testing_support::wonReplay(i * 10)).status, 200);
    for (const auto& token : tokens) ASSERT_EQ(svc.setProgress(token, "ach", 50).status, 200);
    int nodesWithKeys = 0;
    for (int port : ports) nodesWithKeys += std::stoi(trimmed(cluster.cli(port, "dbsize"))) > 0;
    EXPECT_EQ(nodesWithKeys, 3);

    const nlohmann::json before = svc.top("board0").body;
    ASSERT_EQ(before["total"], 6);
    ASSERT_EQ(before["entries"][0]["name"], "p5");

    // Move board0's slot from its owner to another node, the way resharding does.
    const int slot = redisKeySlot("zz:{lb:board0}:rank");
    int source = -1;
    for (int port : ports)
        if (std::stoi(trimmed(cluster.cli(port, "cluster countkeysinslot " + std::to_string(slot)))) > 0) source = port;
    ASSERT_NE(source, -1);
    const int target = source == ports[0] ? ports[2] : ports[0];
    const std::string sourceId = trimmed(cluster.cli(source, "cluster myid"));
    const std::string targetId = trimmed(cluster.cli(target, "cluster myid"));
    const std::string s = std::to_string(slot);
    ASSERT_EQ(trimmed(cluster.cli(target, "cluster setslot " + s + " importing " + sourceId)), "OK");
    ASSERT_EQ(trimmed(cluster.cli(source, "cluster setslot " + s + " migrating " + targetId)), "OK");
    std::istringstream keyList(cluster.cli(source, "cluster getkeysinslot " + s + " 100"));
    std::string keys, key;
    while (std::getline(keyList, key)) keys += " " + trimmed(key);
    ASSERT_EQ(trimmed(cluster.cli(source, "migrate 127.0.0.1 " + std::to_string(target) + " '' 0 5000 keys" + keys)), "OK");

    // Mid-migration: the source answers ASK, the client asks the target.
    EXPECT_EQ(svc.top("board0").body, before);
    EXPECT_EQ(testing_support::standing(svc.submitScore(tokens[0], "board0", 1000, testing_support::wonReplay(1000)).body), (nlohmann::json{{"best", 1000}, {"rank", 1}, {"total", 6}}));

    for (int port : ports) cluster.cli(port, "cluster setslot " + s + " node " + targetId);
    // After: the source answers MOVED, the client updates its map.
    Reply after = svc.around(tokens[0], "board0", 3);
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(after.body["entries"][0]["name"], "p0");
    EXPECT_EQ(after.body["entries"][0]["score"], 1000);
    const auto second = svc.top("board0").body["entries"][1];
    EXPECT_EQ(second["name"], before["entries"][0]["name"]);
    EXPECT_EQ(second["score"], before["entries"][0]["score"]);
    EXPECT_GT(std::stoi(trimmed(cluster.cli(target, "cluster countkeysinslot " + s))), 0);
    EXPECT_EQ(std::stoi(trimmed(cluster.cli(source, "cluster countkeysinslot " + s))), 0);
    EXPECT_EQ(svc.achievements(tokens[3]).body["achievements"][0]["progress"], 50);
}

// Health answers 503 with the reason while any primary cannot take writes: a
// node in cluster_state:fail, a node gone.
TEST(RedisCluster, HealthIsUnavailableWhileAnyNodeCannotTakeWrites) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    testing_support::RedisCluster cluster;
    const auto& ports = cluster.ports();
    Service svc(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(cluster.seeds())}),
                AdCatalogue(), ServiceDesc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()});
    ASSERT_EQ(svc.health().status, 200) << svc.health().body;

    // A slot its owner drops leaves that node's view of the cluster failed.
    std::istringstream nodes(cluster.cli(ports[0], "cluster nodes"));
    std::string line, mine;
    while (std::getline(nodes, line))
        if (line.find("myself") != std::string::npos) mine = line;
    const std::string range = mine.substr(mine.rfind(' ') + 1);
    const std::string slot = range.substr(0, range.find('-'));
    ASSERT_EQ(trimmed(cluster.cli(ports[0], "cluster delslots " + slot)), "OK");
    Reply failed = svc.health();
    EXPECT_EQ(failed.status, 503);
    EXPECT_NE(failed.body["reason"].get<std::string>().find("cluster_state:fail"), std::string::npos) << failed.body;
    ASSERT_EQ(trimmed(cluster.cli(ports[0], "cluster addslots " + slot)), "OK");
    // A node back from failure waits a moment before it serves again.
    for (int i = 0; i < 1000 && svc.health().status != 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(svc.health().status, 200);

    // A primary gone: 503 at once, before the others notice.
    cluster.stopNode(2, SIGKILL);
    Reply down = svc.health();
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.body["reason"].get<std::string>().find(std::to_string(ports[2])), std::string::npos) << down.body;
}

// A primary without replicas killed with SIGKILL and started again from its
// folder: its append-only file brings back every account and score it
// acknowledged, so a fresh server (no session cache to hide a loss) finds
// them all once the cluster is ok again.
TEST(RedisCluster, APrimaryKilledAndRestartedKeepsEveryAcknowledgedWrite) {
    if (!testing_support::redisInstalled()) GTEST_SKIP() << "redis-server is not installed";
    testing_support::RedisCluster cluster;
    const auto& ports = cluster.ports();
    const ServiceDesc desc{.writesPerSecond = 0, .replays = testing_support::textReplayCheck()};
    std::vector<std::string> tokens;
    {
        Service svc(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(cluster.seeds())}),
                    AdCatalogue(), desc);
        for (int i = 0; i < 48; ++i) {
            tokens.push_back(svc.createPlayer("n" + std::to_string(i)).body["token"].get<std::string>());
            ASSERT_EQ(svc.submitScore(tokens.back(), "main", i, testing_support::wonReplay(i)).status, 200);
        }
    }
    // The node holding the board (and a share of the accounts).
    const int slot = redisKeySlot("zz:{lb:main}:rank");
    std::size_t owner = ports.size();
    for (std::size_t n = 0; n < ports.size(); ++n)
        if (std::stoi(trimmed(cluster.cli(ports[n], "cluster countkeysinslot " + std::to_string(slot)))) > 0) owner = n;
    ASSERT_LT(owner, ports.size());
    ASSERT_GT(std::stoi(trimmed(cluster.cli(ports[owner], "dbsize"))), 1);

    cluster.stopNode(owner, SIGKILL);
    cluster.startNode(owner);

    Service fresh(std::make_unique<RedisStore>(RedisClientDesc{.seeds = parseRedisEndpoints(cluster.seeds())}),
                  AdCatalogue(), desc);
    ASSERT_EQ(fresh.health().status, 200) << fresh.health().body;
    int kept = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Reply around = fresh.around(tokens[i], "main", 1);
        kept += around.status == 200 && around.body["entries"][0]["score"] == static_cast<int>(i);
    }
    EXPECT_EQ(kept, 48);
    EXPECT_EQ(fresh.top("main").body["total"], 48);
}

}  // namespace
}  // namespace service
