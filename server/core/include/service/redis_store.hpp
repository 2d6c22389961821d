#pragma once
// The shared store: Redis, one server or a Cluster, for any number of
// stateless service processes.
//
// A leaderboard is a sorted set whose members all score 0 and sort by their
// bytes: 16 hex digits of the inverted score (higher scores first, the full
// 64-bit range), 16 hex digits of the board's write counter (who reached the
// score first), then the player id. Writes and ranks are O(log n). All keys
// of a board share the hash tag {lb:BOARD} and all achievement keys of a
// player {ach:PLAYER}, so each update is one script on one cluster slot.
//
// Keys (prefix "zz:"):
//   token:HASH          hash  id, name, created, expires   a session
//   {lb:B}:rank         zset  members above
//   {lb:B}:best         hash  player -> member
//   {lb:B}:names        hash  player -> name
//   {lb:B}:seq          int   write counter
//   {lb:B}:replays      hash  player -> score key (16 hex) and the id of the
//                             replay that reached that score
//   {ach:P}             hash  achievement -> progress
//   {rp:ID}             hash  player, board, score, bytes   a replay
//   ad:ID               hash  kind -> count
//   {rl:KEY}:WINDOW     int   calls of a rate-limited key in one time window
// and, in the slot of the token key (whose whole name is their hash tag):
//   {zz:token:HASH}:w:WINDOW  int  writes of a session in one time window

#include <service/redis_client.hpp>
#include <service/store.hpp>

namespace service {

class RedisStore final : public Store {
public:
    explicit RedisStore(RedisClientDesc desc);

    std::string_view kind() const override { return "redis"; }
    std::string writeProblem() override;
    void addPlayer(const PlayerRecord& player, std::string_view tokenHash, std::int64_t expires) override;
    std::optional<SessionRecord> session(std::string_view tokenHash) override;
    SessionCheck sessionForWrite(std::string_view tokenHash, double limit, int windowSeconds) override;
    void renewSession(std::string_view tokenHash, std::int64_t expires) override;
    bool revokeSession(std::string_view tokenHash) override;
    ScoreStanding submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) override;
    ScoreStanding submitFirstScore(std::string_view board, const PlayerRecord& player, std::int64_t score) override;
    BoardPage top(std::string_view board, int limit) override;
    std::optional<BoardPage> around(std::string_view board, std::string_view player, int limit) override;
    SessionPage sessionAndAround(std::string_view tokenHash, std::string_view board, int limit) override;
    void importScores(std::string_view board, std::span<const ImportedScore> rows) override;
    ReplayRecord claimReplay(const ReplayRecord& replay) override;
    std::optional<ReplayRecord> replay(std::string_view id) override;
    void linkReplay(std::string_view board, std::string_view player, std::int64_t score,
                    std::string_view replayId) override;
    ScorePostCheck checkScorePost(std::string_view tokenHash, double limit, int windowSeconds,
                                  std::string_view replayId) override;
    ClaimedScore claimAndSubmit(const ReplayRecord& replay, const PlayerRecord& player, bool firstStays) override;
    int raiseProgress(std::string_view player, std::string_view achievement, int progress) override;
    std::vector<AchievementState> achievements(std::string_view player) override;
    void countAdEvent(std::string_view ad, std::string_view kind) override;
    std::optional<bool> allowShared(std::string_view key, double limit, int windowSeconds) override;
    std::int64_t adEventCount(std::string_view ad, std::string_view kind) override;

    RedisClient& client() { return client_; }

    // The member prefix of a score: higher scores give smaller prefixes.
    static std::string scoreKey(std::int64_t score);
    static std::int64_t scoreFromKey(std::string_view member);

    struct Script;  // a Lua script and its SHA-1 (redis_store.cpp)

private:
    RedisValue eval(const Script& script, const std::vector<std::string>& keys, const std::vector<std::string>& args);
    ScoreStanding writeScore(std::string_view board, const PlayerRecord& player, std::int64_t score, const char* rule);
    // The commands of sessionForWrite, and the reading of their replies.
    std::vector<RedisClient::Command> sessionCommands(std::string_view tokenHash, double limit, int windowSeconds,
                                                      double& into);
    SessionCheck sessionOf(const std::vector<RedisValue>& replies, double limit, double into);
    BoardPage page(std::string_view board, std::string_view mode, int limit, std::string_view player, bool& found);
    static BoardPage pageFrom(const RedisValue& value, bool& found);

    RedisClient client_;
};

}  // namespace service
