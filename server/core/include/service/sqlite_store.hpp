#pragma once
// The embedded store: one SQLite file in WAL mode, prepared statements only.
// Commits are written to the WAL before a call returns, so a killed process
// loses no acknowledged write (synchronous=NORMAL: only a power cut may lose
// the last commits). One connection serialises all calls.
//
// A rank sums per-prefix counts of the scores (at most 8 * 255 rows) plus the
// equal scores reached earlier; pages walk the (board, ord) index from the
// player. So ranks and pages cost the same on a board of a thousand players
// as on one of a million, and a write updates 8 counts more.

#include <service/store.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace service {

class SqliteStore final : public Store {
public:
    // Opens or creates the file; throws StoreUnavailable with the reason on failure.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;

    std::string_view kind() const override { return "sqlite"; }
    std::string writeProblem() override;
    void addPlayer(const PlayerRecord& player, std::string_view tokenHash) override;
    std::optional<PlayerRecord> playerByTokenHash(std::string_view tokenHash) override;
    ScoreStanding submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) override;
    ScoreStanding submitFirstScore(std::string_view board, const PlayerRecord& player, std::int64_t score) override;
    BoardPage top(std::string_view board, int limit) override;
    std::optional<BoardPage> around(std::string_view board, std::string_view player, int limit) override;
    void importScores(std::string_view board, std::span<const ImportedScore> rows) override;
    ReplayRecord claimReplay(const ReplayRecord& replay) override;
    std::optional<ReplayRecord> replay(std::string_view id) override;
    int raiseProgress(std::string_view player, std::string_view achievement, int progress) override;
    std::vector<AchievementState> achievements(std::string_view player) override;
    void countAdEvent(std::string_view ad, std::string_view kind) override;
    std::int64_t adEventCount(std::string_view ad, std::string_view kind) override;

    struct Db;  // the connection and its prepared statements (sqlite_store.cpp)

private:
    std::unique_ptr<Db> db_;
    std::mutex mutex_;
};

}  // namespace service
