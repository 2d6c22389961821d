#include <service/sqlite_store.hpp>
#include <service/sqlite_ranks.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "one_shot_signal.hpp"

namespace service {
namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw StoreUnavailable(std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Bytes bound as a BLOB (compared with memcmp, unlike text).
struct Blob {
    std::string_view bytes;
};

// A prepared statement, reset after every use.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the arguments in order (1-based) to a fresh run of the statement.
    template <class... Args>
    Statement& run(const Args&... args) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }
    // Steps once; true while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        sqlite3_reset(stmt_);
        fail(db_, "step");
    }
    void done() {
        while (step()) {
        }
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string blob(int column) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    // The column's text until the next step.
    std::string_view view(int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
    }
    std::string text(int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

private:
    void bind(int index, std::string_view value) {
        if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(db_, "bind");
    }
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    void bind(int index, std::int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    }
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, Blob value) {
        if (sqlite3_bind_blob(stmt_, index, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db_, "bind");
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kSchema = R"sql(
-- token_hash is the SHA-256 of the player's token, or "revoked:" and the id
-- once the token was revoked; created and expires are Unix seconds (0: not
-- known, never).
CREATE TABLE IF NOT EXISTS players (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  created INTEGER NOT NULL DEFAULT 0,
  expires INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS boards (
  board TEXT PRIMARY KEY,
  total INTEGER NOT NULL,
  next_seq INTEGER NOT NULL
);
-- ord sorts the board: 8 bytes of the inverted score, big-endian, then 8 of
-- the board's write counter (who reached the score first).
CREATE TABLE IF NOT EXISTS scores (
  board TEXT NOT NULL,
  player TEXT NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  ord BLOB NOT NULL,
  PRIMARY KEY (board, player)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS scores_by_rank ON scores (board, ord);
-- Ranks were once counted from per-prefix counts of the scores, kept here;
-- they are counted in memory now.
DROP TABLE IF EXISTS buckets;
CREATE TABLE IF NOT EXISTS achievements (
  player TEXT NOT NULL,
  achievement TEXT NOT NULL,
  progress INTEGER NOT NULL,
  PRIMARY KEY (player, achievement)
) WITHOUT ROWID;
-- One row the health check writes, to learn whether writes go through.
CREATE TABLE IF NOT EXISTS health (
  id INTEGER PRIMARY KEY,
  checks INTEGER NOT NULL
);
-- The replays ranked scores were posted with, by an id made of their bytes.
CREATE TABLE IF NOT EXISTS replays (
  id TEXT PRIMARY KEY,
  player TEXT NOT NULL,
  board TEXT NOT NULL,
  score INTEGER NOT NULL,
  bytes BLOB NOT NULL
) WITHOUT ROWID;
-- The replay each board entry was reached with, and the score it reached
-- (shown only while that is the entry's score). Files from before it have
-- no rows here: their entries simply have no replay.
CREATE TABLE IF NOT EXISTS entry_replays (
  board TEXT NOT NULL,
  player TEXT NOT NULL,
  score INTEGER NOT NULL,
  replay TEXT NOT NULL,
  PRIMARY KEY (board, player)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS ad_events (
  ad TEXT NOT NULL,
  kind TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (ad, kind)
) WITHOUT ROWID;
)sql";

}  // namespace

struct SqliteStore::Db {
    sqlite3* handle = nullptr;
    std::string path;
    Ranks* ranks = nullptr;  // the writer's only

    // Opens the file (creating it when `create`); throws StoreUnavailable.
    explicit Db(const std::string& file, bool create) : path(file) {
        // SQLite counts its memory use under one lock that every allocation
        // of every connection takes: with many threads reading at once they
        // queue there. The counts are never read, so they are not kept (this
        // must come before SQLite's first use in the process; later it
        // changes nothing).
        static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
        (void)uncounted;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(file.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
            const std::string reason = std::string("sqlite: ") + file + ": " + (handle ? sqlite3_errmsg(handle) : "out of memory");
            sqlite3_close_v2(handle);
            throw StoreUnavailable(reason);
        }
        sqlite3_busy_timeout(handle, 2000);
        sqlite3_extended_result_codes(handle, 1);
        // A cache big enough for the rank counts of large boards. No memory
        // map: a connection drops its map whenever another one has written,
        // and every unmap stops all the server's threads for a TLB flush.
        sqlite3_exec(handle, "PRAGMA mmap_size=0; PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    }
    std::map<const char*, std::unique_ptr<Statement>> statements;

    ~Db() {
        statements.clear();
        sqlite3_close_v2(handle);
    }
    Statement& sql(const char* text) {
        auto& slot = statements[text];
        if (!slot) slot = std::make_unique<Statement>(handle, text);
        return *slot;
    }
    void exec(const char* text) {
        if (sqlite3_exec(handle, text, nullptr, nullptr, nullptr) != SQLITE_OK) fail(handle, text);
    }
};

// A write waiting for the writer thread. Once the group's commit is in the
// WAL the writer wakes the group's first caller only; each caller wakes the
// next as it leaves, so the single writer does not pay one wake-up per write.
struct SqliteStore::Job {
    std::function<void(Db&)> run;
    std::exception_ptr error;
    Job* queued = nullptr;  // the job queued before it (the writer's stack)
    Job* next = nullptr;
    OneShotSignal done;  // raised by the writer, or by the caller before in the chain
};

// Every board's order in memory. The committed part (`keys`, `committed`)
// changes on the writer thread only, under `mutex`, right after a commit;
// readers count there under the same lock. The writer's group works on
// `pending`: the changes of its transaction so far, which its own counts add
// to the committed ones, dropped with a savepoint or a transaction that rolls
// back and applied once the commit is in the WAL.
struct SqliteStore::Ranks {
    struct Board {
        std::string name;
        RankList keys;              // the committed entries' ords
        std::int64_t committed = 1; // boards.next_seq as committed
        // The writer's, with its group's changes:
        std::int64_t nextSeq = 1;  // the next write's counter
        std::int64_t total = 0;    // entries
        bool touched = false;      // its row is written before the commit
    };
    // One entry added (and the key it had before, when it had one).
    struct Change {
        Board* board;
        RankKey added;
        RankKey removed;
        bool replaces;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Board>, NameHash, std::equal_to<>> boards;  // under mutex
    std::vector<Change> pending;                                                              // the writer's
    std::vector<Board*> touched;                                                              // the writer's

    // The writer's: the board, made (empty) when new.
    Board& board(std::string_view name) {
        if (auto it = boards.find(name); it != boards.end()) return *it->second;
        auto fresh = std::make_unique<Board>();
        fresh->name = std::string(name);
        Board& made = *fresh;
        std::lock_guard lock(mutex);
        boards.emplace(made.name, std::move(fresh));
        return made;
    }
    // The writer's: the counter the board's next changed entry takes.
    std::int64_t nextSeq(Board& b) {
        if (!b.touched) {
            b.touched = true;
            touched.push_back(&b);
        }
        return b.nextSeq;
    }
    // The writer's: an entry took that counter; it had `before` until now, if anything.
    void record(Board& b, const RankKey& added, const std::optional<RankKey>& before) {
        pending.push_back({&b, added, before.value_or(RankKey{}), before.has_value()});
        ++b.nextSeq;
        if (!before) ++b.total;
    }
    // The writer's: 1 + the entries ahead of `key`, with the group's changes.
    std::int64_t rank(const Board& b, const RankKey& key) const {
        std::int64_t ahead = b.keys.countBefore(key);
        for (const Change& change : pending) {
            if (change.board != &b) continue;
            ahead += change.added < key;
            ahead -= change.replaces && change.removed < key;
        }
        return ahead + 1;
    }
    // Drops the changes from `mark` on (a savepoint or the transaction rolled back).
    void undo(std::size_t mark) {
        while (pending.size() > mark) {
            const Change& change = pending.back();
            --change.board->nextSeq;
            if (!change.replaces) --change.board->total;
            pending.pop_back();
        }
    }
    // Writes the touched boards' rows, inside the group's transaction.
    void writeBoards(Db& db);
    // After the commit: the group's changes become what readers count.
    void commit() {
        if (!touched.empty()) {
            std::lock_guard lock(mutex);
            for (const Change& change : pending) {
                if (change.replaces) change.board->keys.erase(change.removed);
                change.board->keys.insert(change.added);
            }
            for (Board* b : touched) b->committed = b->nextSeq;
        }
        pending.clear();
        endGroup();
    }
    void rollBack() {
        undo(0);
        endGroup();
    }
    void endGroup() {
        for (Board* b : touched) b->touched = false;
        touched.clear();
    }
};

void SqliteStore::Ranks::writeBoards(Db& db) {
    for (Board* b : touched)
        db.sql("INSERT INTO boards (board, total, next_seq) VALUES (?1, ?2, ?3)"
               " ON CONFLICT (board) DO UPDATE SET total = ?2, next_seq = ?3")
            .run(b->name, b->total, b->nextSeq)
            .done();
}

SqliteStore::SqliteStore(const std::string& path, int logPages)
    : ranks_(std::make_unique<Ranks>()), writer_(std::make_unique<Db>(path, true)), logPages_(logPages) {
    writer_->ranks = ranks_.get();
    writer_->exec("PRAGMA journal_mode=WAL");
    writer_->exec("PRAGMA synchronous=NORMAL");
    writer_->exec("PRAGMA foreign_keys=ON");
    writer_->exec(kSchema);
    // Files made before accounts kept their age and sessions their lapse time.
    bool created = false, expires = false;
    auto& columns = writer_->sql("SELECT name FROM pragma_table_info('players')").run();
    while (columns.step()) {
        const std::string name = columns.text(0);
        created = created || name == "created";
        expires = expires || name == "expires";
    }
    if (!created) writer_->exec("ALTER TABLE players ADD COLUMN created INTEGER NOT NULL DEFAULT 0");
    if (!expires) writer_->exec("ALTER TABLE players ADD COLUMN expires INTEGER NOT NULL DEFAULT 0");
    // Every request asks for its token's session: this index answers it
    // alone, without a second look-up in the table (after the columns above).
    writer_->exec("CREATE INDEX IF NOT EXISTS players_by_token ON players (token_hash, id, name, created, expires)");
    // Every board's order, read in order from the index pages walk (a
    // million entries take some tenths of a second), on a connection of its
    // own: the writer's cache is kept for the pages that writes touch.
    {
        Db scan(path, false);
        scan.exec("PRAGMA cache_size=-2048");  // read once, in order: a small cache will do
        auto& entries = scan.sql("SELECT board, ord FROM scores INDEXED BY scores_by_rank ORDER BY board, ord").run();
        Ranks::Board* filling = nullptr;
        while (entries.step()) {
            const std::string_view board = entries.view(0);
            if (!filling || filling->name != board) filling = &ranks_->board(board);
            filling->keys.append(RankKey::of(entries.blob(1)));
        }
        auto& counters = scan.sql("SELECT board, next_seq FROM boards").run();
        while (counters.step()) ranks_->board(counters.text(0)).committed = counters.integer(1);
        for (auto& [name, board] : ranks_->boards) {
            board->nextSeq = board->committed;
            board->total = board->keys.size();
        }
    }
    // Checkpoints leave the writer: after a commit that brings the WAL to
    // 1000 pages (SQLite's own mark) the checkpointer copies it back, with
    // a connection of its own, while the writer goes on. Under steady writes
    // the log stays past that mark: the next checkpoint then waits for 1000
    // more pages (instead of following every commit), so that a page written
    // again and again is copied, and the file synced, once per 1000 pages.
    checkpointer_ = std::make_unique<Db>(path, false);
    // Its restarts wait for readers that hold a transaction for some tens of
    // microseconds: SQLite's own busy wait sleeps a millisecond and more. The
    // writer stands still meanwhile, so the wait is short: a restart that
    // gives up has still copied the whole log, and the writer's next
    // transaction starts it again once the last reader has left.
    sqlite3_busy_handler(
        checkpointer_->handle,
        [](void*, int tries) {
            if (tries >= 500) return 0;  // 50 ms and more
            usleep(100);
            return 1;
        },
        nullptr);
    sqlite3_wal_hook(
        writer_->handle,
        [](void* self, sqlite3*, const char*, int pages) {
            auto& store = *static_cast<SqliteStore*>(self);
            const int from = store.checkpointedAt_.load(std::memory_order_relaxed);
            // A log smaller than at the last checkpoint has started again.
            if (pages >= (pages < from ? 0 : from) + kCheckpointStep) {
                {
                    std::lock_guard lock(store.checkpointMutex_);
                    store.walFull_ = true;
                }
                store.checkpointDue_.notify_one();
            }
            return SQLITE_OK;
        },
        this);
    checkpointThread_ = std::thread([this] { checkpointLoop(); });
    writerThread_ = std::thread([this] { writeLoop(); });
    // Named for profiles and for the load bench, which reports the writer's share.
    pthread_setname_np(checkpointThread_.native_handle(), "sqlite checkpt");
    pthread_setname_np(writerThread_.native_handle(), "sqlite writer");
}

void SqliteStore::checkpointLoop() {
    for (;;) {
        {
            std::unique_lock lock(checkpointMutex_);
            checkpointDue_.wait(lock, [&] { return checkpointerStopping_ || walFull_; });
            if (checkpointerStopping_) return;
            walFull_ = false;
        }
        // Passive: it copies what no reader still needs and never blocks the
        // writer; what it leaves, the next one takes.
        int logged = 0, copied = 0;
        sqlite3_wal_checkpoint_v2(checkpointer_->handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        checkpointedAt_.store(std::max(logged, 0), std::memory_order_relaxed);
        // The WAL starts again from its beginning only after a checkpoint
        // that copied all of it, and a writer that never stops leaves none
        // such: under steady load it would grow without end (over a GiB in
        // ten seconds of the load bench). Past its bound the writer waits
        // between two groups while the rest is copied and the log restarts:
        // once a passive run has left little to copy, so that the wait is
        // short, or at four times the bound whatever is left.
        if (logged < logPages_) continue;
        if (logged - copied > kRestartRest && logged < 4 * logPages_) continue;
        {
            std::unique_lock lock(checkpointMutex_);
            pauseWanted_.store(true);
            writerPauseChanged_.wait(lock, [&] { return writerPaused_ || checkpointerStopping_; });
            if (checkpointerStopping_) return;
        }
        sqlite3_wal_checkpoint_v2(checkpointer_->handle, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        {
            std::lock_guard lock(checkpointMutex_);
            pauseWanted_.store(false);
        }
        writerPauseChanged_.notify_all();
    }
}

// Between two groups: stands still while the checkpointer restarts the log.
void SqliteStore::pauseForCheckpoint(bool leaving) {
    std::unique_lock lock(checkpointMutex_);
    writerPaused_ = true;
    writerPauseChanged_.notify_all();
    if (leaving) return;  // stays "paused" for good: it writes no more
    writerPauseChanged_.wait(lock, [&] { return !pauseWanted_.load(); });
    writerPaused_ = false;
}

namespace {

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void futexWake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

SqliteStore::~SqliteStore() {
    stopping_.store(true);
    queueWake_.fetch_add(1);
    futexWake(queueWake_);
    writerThread_.join();
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointerStopping_ = true;
    }
    checkpointDue_.notify_one();
    writerPauseChanged_.notify_all();
    checkpointThread_.join();
}

void SqliteStore::write(std::function<void(Db&)> run) {
    Job job;
    job.run = std::move(run);
    // Onto the stack of waiting jobs; the one that finds it empty wakes the
    // writer (which may be asleep only then).
    Job* head = queue_.load(std::memory_order_relaxed);
    do {
        job.queued = head;
    } while (!queue_.compare_exchange_weak(head, &job));
    if (!head) {
        queueWake_.fetch_add(1);
        futexWake(queueWake_);
    }
    job.done.wait();
    // The job is ours again: pass the wake-up on before leaving.
    if (job.next) job.next->done.raise();
    if (job.error) std::rethrow_exception(job.error);
}

// Takes every write waiting, runs them in one transaction (each in its own
// savepoint, so one that fails leaves the others) and answers them once the
// commit is in the WAL: a group costs one commit however many writes it holds.
namespace {

std::exception_ptr ownCopy(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const StoreUnavailable& e) {
        return std::make_exception_ptr(StoreUnavailable(e.what()));
    } catch (...) {
        return error;
    }
}

}  // namespace

SqliteStore::Job* SqliteStore::takeQueued() {
    for (;;) {
        if (Job* taken = queue_.exchange(nullptr)) return taken;
        if (stopping_.load()) return nullptr;
        const std::uint32_t seen = queueWake_.load();
        // A job queued after this look bumps the word first: the wait returns at once.
        if (queue_.load() || stopping_.load()) continue;
        futexWait(queueWake_, seen);
    }
}

void SqliteStore::writeLoop() {
    constexpr std::size_t kMaxGroup = 512;
    std::vector<Job*> group, backlog;  // backlog: taken, oldest first, not yet run
    std::vector<std::exception_ptr> errors;
    for (;;) {
        group.clear();
        if (backlog.empty()) {
            Job* taken = takeQueued();
            if (!taken) {  // stopping, and nothing left to write
                pauseForCheckpoint(true);
                return;
            }
            for (Job* job = taken; job; job = job->queued) backlog.push_back(job);
            std::reverse(backlog.begin(), backlog.end());
        }
        if (pauseWanted_.load(std::memory_order_relaxed)) pauseForCheckpoint(false);
        const auto size = static_cast<std::ptrdiff_t>(std::min(backlog.size(), kMaxGroup));
        group.assign(backlog.begin(), backlog.begin() + size);
        backlog.erase(backlog.begin(), backlog.begin() + size);
        errors.assign(group.size(), nullptr);
        std::exception_ptr groupError;
        try {
            writer_->sql("BEGIN IMMEDIATE").run().done();
            for (std::size_t i = 0; i < group.size() && !groupError; ++i) {
                const std::size_t mark = ranks_->pending.size();
                try {
                    writer_->sql("SAVEPOINT job").run().done();
                    group[i]->run(*writer_);
                    writer_->sql("RELEASE job").run().done();
                } catch (...) {
                    errors[i] = std::current_exception();
                    // Some failures (a full disk) end the whole transaction:
                    // then the writes before this one are gone too.
                    if (sqlite3_get_autocommit(writer_->handle)) {
                        groupError = errors[i];
                    } else {
                        writer_->sql("ROLLBACK TO job").run().done();
                        writer_->sql("RELEASE job").run().done();
                        ranks_->undo(mark);
                    }
                }
            }
            if (!groupError) {
                ranks_->writeBoards(*writer_);
                writer_->sql("COMMIT").run().done();
                ranks_->commit();
            }
        } catch (...) {
            groupError = std::current_exception();
        }
        if (groupError) {
            if (!sqlite3_get_autocommit(writer_->handle))
                sqlite3_exec(writer_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
            ranks_->rollBack();
        }
        // Every answer is in place before the first caller wakes: from then
        // on the jobs belong to their callers (who pass the wake-up along).
        // The writer keeps no hold on their errors, and a group's failure
        // reaches each caller as an error of its own: callers running at
        // once never share one.
        for (std::size_t i = 0; i < group.size(); ++i) {
            group[i]->error = groupError ? ownCopy(groupError) : std::move(errors[i]);
            group[i]->next = i + 1 < group.size() ? group[i + 1] : nullptr;
        }
        groupError = nullptr;
        errors.clear();
        group.front()->done.raise();
    }
}

// A connection of the readers' pool for the scope: WAL lets them read while
// the writer writes, each seeing the last commit.
class SqliteStore::Reader {
public:
    explicit Reader(SqliteStore& store) : store_(store) {
        std::unique_lock lock(store.readersMutex_);
        store.readerFree_.wait(lock, [&] { return !store.idleReaders_.empty() || store.openReaders_ < kMaxReaders; });
        if (!store.idleReaders_.empty()) {
            db_ = std::move(store.idleReaders_.back());
            store.idleReaders_.pop_back();
            return;
        }
        ++store.openReaders_;
        lock.unlock();
        try {
            db_ = std::make_unique<Db>(store.writer_->path, false);
            db_->exec("PRAGMA query_only=ON");
        } catch (...) {
            std::lock_guard again(store.readersMutex_);
            --store.openReaders_;
            store.readerFree_.notify_one();
            throw;
        }
    }
    ~Reader() {
        // A read transaction left open (a failed step) would pin its snapshot.
        if (db_ && !sqlite3_get_autocommit(db_->handle))
            sqlite3_exec(db_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
        {
            std::lock_guard lock(store_.readersMutex_);
            store_.idleReaders_.push_back(std::move(db_));
        }
        store_.readerFree_.notify_one();
    }
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }
    // Reads up to end() from one snapshot: a connection's page cache is
    // dropped whenever a transaction starts after another connection's
    // commit, so several statements in one transaction read their pages once.
    void begin() { db_->sql("BEGIN").run().done(); }
    void end() { db_->sql("COMMIT").run().done(); }

private:
    static constexpr int kMaxReaders = 16;
    SqliteStore& store_;
    std::unique_ptr<Db> db_;
};

std::string SqliteStore::writeProblem() {
    try {
        write([](Db& db) {
            db.sql("INSERT INTO health (id, checks) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET checks = checks + 1")
                .run()
                .done();
        });
        return {};
    } catch (const StoreUnavailable& e) {
        return e.what();
    }
}

void SqliteStore::addPlayer(const PlayerRecord& player, std::string_view tokenHash, std::int64_t expires) {
    write([&](Db& db) {
        db.sql("INSERT INTO players (id, name, token_hash, created, expires) VALUES (?, ?, ?, ?, ?)")
            .run(player.id, player.name, tokenHash, player.created, expires)
            .done();
    });
}

namespace {

std::optional<SessionRecord> readSession(SqliteStore::Db& db, std::string_view tokenHash) {
    auto& q = db.sql("SELECT id, name, created, expires FROM players INDEXED BY players_by_token WHERE token_hash = ?")
                  .run(tokenHash);
    if (!q.step()) return std::nullopt;
    SessionRecord record{{q.text(0), q.text(1), q.integer(2)}, q.integer(3)};
    q.done();
    return record;
}

// A replay's record; its bytes only when `withBytes`.
std::optional<ReplayRecord> readReplay(SqliteStore::Db& db, std::string_view id, bool withBytes) {
    auto& q = db.sql(withBytes ? "SELECT player, board, score, bytes FROM replays WHERE id = ?"
                               : "SELECT player, board, score FROM replays WHERE id = ?")
                  .run(id);
    if (!q.step()) return std::nullopt;
    ReplayRecord record{std::string(id), q.text(0), q.text(1), q.integer(2), withBytes ? q.blob(3) : std::string()};
    q.done();
    return record;
}

}  // namespace

std::optional<SessionRecord> SqliteStore::session(std::string_view tokenHash) {
    Reader db(*this);
    return readSession(*db, tokenHash);
}

ScorePostCheck SqliteStore::checkScorePost(std::string_view tokenHash, double, int, std::string_view replayId) {
    // The write limit is the service's own (nothing shared on one file).
    Reader db(*this);
    db.begin();
    ScorePostCheck check{{readSession(*db, tokenHash), std::nullopt}, std::nullopt};
    if (check.session.session && !replayId.empty()) check.stored = readReplay(*db, replayId, false);
    db.end();
    return check;
}

void SqliteStore::renewSession(std::string_view tokenHash, std::int64_t expires) {
    write([&](Db& db) { db.sql("UPDATE players SET expires = ? WHERE token_hash = ?").run(expires, tokenHash).done(); });
}

bool SqliteStore::revokeSession(std::string_view tokenHash) {
    bool revoked = false;
    write([&](Db& db) {
        db.sql("UPDATE players SET token_hash = 'revoked:' || id WHERE token_hash = ?").run(tokenHash).done();
        revoked = sqlite3_changes(db.handle) > 0;
    });
    return revoked;
}

namespace {

constexpr std::size_t kScoreBytes = 8;

// The score part of ord: higher scores give smaller bytes.
std::string scoreBytes(std::int64_t score) {
    const std::uint64_t inverted = ~(static_cast<std::uint64_t>(score) ^ (std::uint64_t{1} << 63));
    std::string bytes(kScoreBytes, '\0');
    for (std::size_t i = 0; i < kScoreBytes; ++i) bytes[i] = static_cast<char>((inverted >> (56 - 8 * i)) & 0xFF);
    return bytes;
}

std::string ordOf(std::int64_t score, std::int64_t seq) {
    std::string bytes = scoreBytes(score);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(seq) >> (56 - 8 * i)) & 0xFF));
    return bytes;
}

RankKey keyOf(std::string_view ord) { return RankKey::of(ord); }

std::int64_t totalOf(SqliteStore::Db& db, std::string_view board) {
    auto& q = db.sql("SELECT total FROM boards WHERE board = ?").run(board);
    const std::int64_t total = q.step() ? q.integer(0) : 0;
    q.done();
    return total;
}

// A page's rows: an entry and the replay linked to its score, if any. A
// macro so that each page's statement is one literal (statements are kept by
// their text's address).
#define ENTRY_COLUMNS                                                                                  \
    "SELECT s.player, s.name, s.score, coalesce(r.replay, '') FROM scores s LEFT JOIN entry_replays r" \
    " ON r.board = s.board AND r.player = s.player AND r.score = s.score"

void readEntries(Statement& q, std::int64_t firstRank, std::vector<BoardEntry>& out) {
    std::int64_t rank = firstRank;
    while (q.step()) out.push_back({rank++, q.text(0), q.text(1), q.integer(2), q.text(3)});
}

}  // namespace

namespace {

// A score write, inside the writer's transaction: the entry changes when the
// player is new to the board, or when `keepBest` and the score beats the
// stored one. The rank and the total come from the writer's memory.
ScoreStanding writeScore(SqliteStore::Db& db, std::string_view board, const PlayerRecord& player, std::int64_t score,
                         bool keepBest) {
    auto& current = db.sql("SELECT score, ord FROM scores WHERE board = ? AND player = ?").run(board, player.id);
    const bool known = current.step();
    std::int64_t best = known ? current.integer(0) : score;
    std::string ord = known ? current.blob(1) : std::string();
    current.done();
    auto& ranks = *db.ranks;
    auto& entries = ranks.board(board);
    if (!known || (keepBest && score > best)) {
        const std::optional<RankKey> before = known ? std::optional(keyOf(ord)) : std::nullopt;
        best = score;
        ord = ordOf(best, ranks.nextSeq(entries));
        ranks.record(entries, keyOf(ord), before);
        db.sql(
              "INSERT INTO scores (board, player, name, score, ord) VALUES (?, ?, ?, ?, ?)"
              " ON CONFLICT (board, player) DO UPDATE SET score = excluded.score, ord = excluded.ord")
            .run(board, player.id, player.name, best, Blob{ord})
            .done();
    }
    return ScoreStanding{best, ranks.rank(entries, keyOf(ord)), entries.total};
}

}  // namespace

namespace {

// An entry's link to the replay that reached `score`, inside the writer's
// transaction: kept unless one of a higher score is (Store::linkReplay).
void writeLink(SqliteStore::Db& db, std::string_view board, std::string_view player, std::int64_t score,
               std::string_view replayId) {
    db.sql(
          "INSERT INTO entry_replays (board, player, score, replay) VALUES (?, ?, ?, ?)"
          " ON CONFLICT (board, player) DO UPDATE SET score = excluded.score, replay = excluded.replay"
          " WHERE excluded.score > entry_replays.score")
        .run(board, player, score, replayId)
        .done();
}

}  // namespace

ScoreStanding SqliteStore::submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) {
    ScoreStanding standing;
    write([&](Db& db) { standing = writeScore(db, board, player, score, true); });
    return standing;
}

ScoreStanding SqliteStore::submitFirstScore(std::string_view board, const PlayerRecord& player, std::int64_t score) {
    ScoreStanding standing;
    write([&](Db& db) { standing = writeScore(db, board, player, score, false); });
    return standing;
}

namespace {

ReplayRecord writeClaim(SqliteStore::Db& db, const ReplayRecord& replay) {
    auto& q = db.sql(
        "INSERT INTO replays (id, player, board, score, bytes) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (id) DO UPDATE SET id = id RETURNING player, board, score");
    q.run(replay.id, replay.player, replay.board, replay.score, Blob{replay.bytes});
    q.step();
    ReplayRecord stored{replay.id, q.text(0), q.text(1), q.integer(2), {}};
    q.done();
    return stored;
}

}  // namespace

ReplayRecord SqliteStore::claimReplay(const ReplayRecord& replay) {
    ReplayRecord stored;
    write([&](Db& db) { stored = writeClaim(db, replay); });
    return stored;
}

ClaimedScore SqliteStore::claimAndSubmit(const ReplayRecord& replay, const PlayerRecord& player, bool firstStays) {
    // One job of the writer's group: the claim and the score commit together.
    ClaimedScore result;
    write([&](Db& db) {
        result.stored = writeClaim(db, replay);
        if (!ownsClaim(result.stored, replay)) return;
        result.standing = writeScore(db, replay.board, player, replay.score, !firstStays);
        if (result.standing->best == replay.score) writeLink(db, replay.board, player.id, replay.score, replay.id);
    });
    return result;
}

std::optional<ReplayRecord> SqliteStore::replay(std::string_view id) {
    Reader db(*this);
    return readReplay(*db, id, true);
}

void SqliteStore::linkReplay(std::string_view board, std::string_view player, std::int64_t score,
                             std::string_view replayId) {
    write([&](Db& db) { writeLink(db, board, player, score, replayId); });
}

BoardPage SqliteStore::top(std::string_view board, int limit) {
    Reader db(*this);
    db.begin();  // the total and the entries from one snapshot
    BoardPage page;
    page.total = totalOf(*db, board);
    auto& q = db->sql(ENTRY_COLUMNS " WHERE s.board = ? ORDER BY s.ord LIMIT ?").run(board, limit);
    readEntries(q, 1, page.entries);
    db.end();
    return page;
}

std::optional<std::int64_t> SqliteStore::committedRank(std::string_view board, std::string_view ord,
                                                       std::int64_t nextSeq) {
    std::lock_guard lock(ranks_->mutex);
    const auto it = ranks_->boards.find(board);
    if (it == ranks_->boards.end() || it->second->committed != nextSeq) return std::nullopt;
    return it->second->keys.countBefore(RankKey::of(ord)) + 1;
}

std::optional<BoardPage> SqliteStore::around(std::string_view board, std::string_view player, int limit) {
    Reader db(*this);
    // The page and the rank from one snapshot. The memory's count serves
    // when it holds the board as the snapshot does (the same write counter);
    // else the snapshot is older than the last commit (a fresh one will do)
    // or newer (the writer is about to apply it). Past some tries, the
    // index counts (exact, but as slow as the rank is deep).
    std::string ord;
    BoardPage page;
    std::optional<std::int64_t> rank;
    for (int attempt = 0; !rank; ++attempt) {
        if (attempt > 0) {
            db.end();
            std::this_thread::yield();
        }
        db.begin();
        auto& mine = db->sql("SELECT ord FROM scores WHERE board = ? AND player = ?").run(board, player);
        if (!mine.step()) {
            db.end();
            return std::nullopt;
        }
        ord = mine.blob(0);
        mine.done();
        auto& counts = db->sql("SELECT total, next_seq FROM boards WHERE board = ?").run(board);
        std::int64_t nextSeq = 1;
        page.total = 0;
        if (counts.step()) {
            page.total = counts.integer(0);
            nextSeq = counts.integer(1);
        }
        counts.done();
        rank = committedRank(board, ord, nextSeq);
        if (!rank && attempt >= kRankTries) {
            auto& ahead = db->sql("SELECT count(*) FROM scores WHERE board = ? AND ord < ?").run(board, Blob{ord});
            ahead.step();
            rank = ahead.integer(0) + 1;
            ahead.done();
        }
    }
    // The window [first, first + limit) holds the player, centred where the board allows.
    std::int64_t first = std::max<std::int64_t>(1, std::min(*rank - limit / 2, page.total - limit + 1));
    auto& ahead = db->sql(ENTRY_COLUMNS " WHERE s.board = ? AND s.ord < ? ORDER BY s.ord DESC LIMIT ?")
                      .run(board, Blob{ord}, *rank - first);
    readEntries(ahead, first, page.entries);
    std::reverse(page.entries.begin(), page.entries.end());
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(page.entries.size()); ++i)
        page.entries[static_cast<std::size_t>(i)].rank = first + i;
    auto& rest = db->sql(ENTRY_COLUMNS " WHERE s.board = ? AND s.ord >= ? ORDER BY s.ord LIMIT ?")
                     .run(board, Blob{ord}, first + limit - *rank);
    readEntries(rest, *rank, page.entries);
    db.end();
    return page;
}

void SqliteStore::importScores(std::string_view board, std::span<const ImportedScore> rows) {
    write([&](Db& db) {
        auto& ranks = *db.ranks;
        auto& entries = ranks.board(board);
        auto& insert = db.sql("INSERT INTO scores (board, player, name, score, ord) VALUES (?, ?, ?, ?, ?)");
        for (const auto& row : rows) {
            const std::string ord = ordOf(row.score, ranks.nextSeq(entries));
            ranks.record(entries, keyOf(ord), std::nullopt);
            insert.run(board, row.player, row.name, row.score, Blob{ord}).done();
        }
    });
}

int SqliteStore::raiseProgress(std::string_view player, std::string_view achievement, int progress) {
    int best = 0;
    write([&](Db& db) {
    auto& q = db.sql(
        "INSERT INTO achievements (player, achievement, progress) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (player, achievement) DO UPDATE SET progress = max(progress, ?3)"
        " RETURNING progress");
    q.run(player, achievement, progress);
    q.step();
    best = static_cast<int>(q.integer(0));
    q.done();
    });
    return best;
}

std::vector<AchievementState> SqliteStore::achievements(std::string_view player) {
    Reader db(*this);
    auto& q = db->sql("SELECT achievement, progress FROM achievements WHERE player = ? ORDER BY achievement").run(player);
    std::vector<AchievementState> list;
    while (q.step()) list.push_back({q.text(0), static_cast<int>(q.integer(1))});
    return list;
}

void SqliteStore::countAdEvent(std::string_view ad, std::string_view kind) {
    write([&](Db& db) {
        db.sql("INSERT INTO ad_events (ad, kind, count) VALUES (?, ?, 1) ON CONFLICT (ad, kind) DO UPDATE SET count = count + 1")
            .run(ad, kind)
            .done();
    });
}

std::int64_t SqliteStore::adEventCount(std::string_view ad, std::string_view kind) {
    Reader db(*this);
    auto& q = db->sql("SELECT count FROM ad_events WHERE ad = ? AND kind = ?").run(ad, kind);
    const std::int64_t count = q.step() ? q.integer(0) : 0;
    q.done();
    return count;
}

}  // namespace service
