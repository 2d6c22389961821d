#pragma once
// The embedded store: one SQLite file in WAL mode, prepared statements only.
// One writer thread owns the writing connection: it takes every write
// waiting and runs them in one transaction, each in a savepoint of its own,
// and a call returns only once that commit is in the WAL. So a killed
// process loses no acknowledged write (synchronous=NORMAL: only a power cut
// may lose the last commits), and a crowd of writers costs one commit per
// group instead of one each. Reads go to a small pool of connections that
// read alongside the writer. The WAL is copied back into the file by a
// thread of its own, so that no group waits for a checkpoint.
//
// Ranks are counted in memory: the writer keeps every board's order
// (service/sqlite_ranks.hpp), read from the file at open and changed with
// each commit; a reader counts there when the board's state in its snapshot
// is the one in memory (the board's write counter tells). Pages walk the
// (board, ord) index from the player. So ranks and pages cost the same on a
// board of a thousand players as on one of a million, and a score write
// touches the entry's rows only.

#include <service/store.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace service {

class SqliteStore final : public Store {
public:
    // Opens or creates the file; throws StoreUnavailable with the reason on failure.
    // `logPages`: the WAL's bound in pages of 4 KiB (256 MiB by default);
    // past it the writer pauses between two groups, for some milliseconds,
    // while a checkpoint copies the rest and the log starts again.
    explicit SqliteStore(const std::string& path, int logPages = 65536);
    ~SqliteStore() override;

    std::string_view kind() const override { return "sqlite"; }
    std::string writeProblem() override;
    void addPlayer(const PlayerRecord& player, std::string_view tokenHash, std::int64_t expires) override;
    std::optional<SessionRecord> session(std::string_view tokenHash) override;
    void renewSession(std::string_view tokenHash, std::int64_t expires) override;
    bool revokeSession(std::string_view tokenHash) override;
    ScoreStanding submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) override;
    ScoreStanding submitFirstScore(std::string_view board, const PlayerRecord& player, std::int64_t score) override;
    BoardPage top(std::string_view board, int limit) override;
    std::optional<BoardPage> around(std::string_view board, std::string_view player, int limit) override;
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
    std::int64_t adEventCount(std::string_view ad, std::string_view kind) override;

    struct Db;     // a connection and its prepared statements (sqlite_store.cpp)
    struct Ranks;  // every board's order in memory (sqlite_store.cpp)

private:
    struct Job;
    class Reader;
    // Runs `run` on the writer thread inside a group's transaction; returns
    // once it is committed, or throws what it (or the commit) threw.
    void write(std::function<void(Db&)> run);
    // 1 + the committed entries ahead of `ord`, when the memory holds the
    // board at `nextSeq` (its write counter in a reader's snapshot).
    std::optional<std::int64_t> committedRank(std::string_view board, std::string_view ord, std::int64_t nextSeq);
    static constexpr int kRankTries = 64;
    void writeLoop();

    std::unique_ptr<Ranks> ranks_;
    std::unique_ptr<Db> writer_;
    // Waiting writes: a stack that callers push onto without a lock and the
    // writer takes whole; the writer sleeps on the word while it is empty.
    Job* takeQueued();  // nullptr once stopping with nothing queued
    std::atomic<Job*> queue_{nullptr};
    std::atomic<std::uint32_t> queueWake_{0};
    std::atomic<bool> stopping_{false};
    std::thread writerThread_;

    void checkpointLoop();
    std::unique_ptr<Db> checkpointer_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointDue_;
    bool walFull_ = false;
    bool checkpointerStopping_ = false;
    int logPages_;                            // the log's bound (see the constructor)
    static constexpr int kRestartRest = 512;  // pages a restart may find still to copy
    static constexpr int kCheckpointStep = 1000;  // pages between two checkpoints
    std::atomic<int> checkpointedAt_{0};      // the log's size at the last checkpoint
    void pauseForCheckpoint(bool leaving);
    std::atomic<bool> pauseWanted_{false};
    bool writerPaused_ = false;
    std::condition_variable writerPauseChanged_;
    std::thread checkpointThread_;

    std::mutex readersMutex_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<Db>> idleReaders_;
    int openReaders_ = 0;
};

}  // namespace service
