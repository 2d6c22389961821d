#include <service/sqlite_store.hpp>

#include <sqlite3.h>

#include <map>

namespace service {
namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw StoreUnavailable(std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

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

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS boards (
  board TEXT PRIMARY KEY,
  total INTEGER NOT NULL,
  next_seq INTEGER NOT NULL
);
-- seq orders equal scores: the lower reached its score first.
CREATE TABLE IF NOT EXISTS scores (
  board TEXT NOT NULL,
  player TEXT NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (board, player)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS scores_by_rank ON scores (board, score DESC, seq);
CREATE TABLE IF NOT EXISTS achievements (
  player TEXT NOT NULL,
  achievement TEXT NOT NULL,
  progress INTEGER NOT NULL,
  PRIMARY KEY (player, achievement)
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

namespace {

// BEGIN IMMEDIATE .. COMMIT, rolled back when the scope exits by an exception.
class Transaction {
public:
    explicit Transaction(SqliteStore::Db& db);
    ~Transaction();
    void commit();

private:
    SqliteStore::Db& db_;
    bool open_ = true;
};

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : db_(std::make_unique<Db>()) {
    if (sqlite3_open_v2(path.c_str(), &db_->handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        fail(db_->handle, path.c_str());
    sqlite3_busy_timeout(db_->handle, 2000);
    sqlite3_extended_result_codes(db_->handle, 1);
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec("PRAGMA foreign_keys=ON");
    db_->exec(kSchema);
}

SqliteStore::~SqliteStore() = default;

Transaction::Transaction(SqliteStore::Db& db) : db_(db) { db_.sql("BEGIN IMMEDIATE").run().done(); }
Transaction::~Transaction() {
    if (open_) sqlite3_exec(db_.handle, "ROLLBACK", nullptr, nullptr, nullptr);
}
void Transaction::commit() {
    db_.sql("COMMIT").run().done();
    open_ = false;
}

bool SqliteStore::reachable() {
    std::lock_guard lock(mutex_);
    try {
        auto& q = db_->sql("SELECT count(*) FROM boards");
        q.run().done();
        return true;
    } catch (const StoreUnavailable&) {
        return false;
    }
}

void SqliteStore::addPlayer(const PlayerRecord& player, std::string_view tokenHash) {
    std::lock_guard lock(mutex_);
    db_->sql("INSERT INTO players (id, name, token_hash) VALUES (?, ?, ?)").run(player.id, player.name, tokenHash).done();
}

std::optional<PlayerRecord> SqliteStore::playerByTokenHash(std::string_view tokenHash) {
    std::lock_guard lock(mutex_);
    auto& q = db_->sql("SELECT id, name FROM players WHERE token_hash = ?").run(tokenHash);
    if (!q.step()) return std::nullopt;
    PlayerRecord player{q.text(0), q.text(1)};
    q.done();
    return player;
}

namespace {

// Rank (1-based) of an entry: one more than the entries ahead of it.
std::int64_t rankOf(SqliteStore::Db& db, std::string_view board, std::int64_t score, std::int64_t seq) {
    auto& q = db.sql(
        "SELECT (SELECT count(*) FROM scores WHERE board = ?1 AND score > ?2)"
        " + (SELECT count(*) FROM scores WHERE board = ?1 AND score = ?2 AND seq < ?3)");
    q.run(board, score, seq);
    q.step();
    const std::int64_t ahead = q.integer(0);
    q.done();
    return ahead + 1;
}

std::int64_t totalOf(SqliteStore::Db& db, std::string_view board) {
    auto& q = db.sql("SELECT total FROM boards WHERE board = ?").run(board);
    const std::int64_t total = q.step() ? q.integer(0) : 0;
    q.done();
    return total;
}

// Takes the board's next sequence number, counting a new player when `added`.
std::int64_t takeSeq(SqliteStore::Db& db, std::string_view board, std::int64_t added) {
    auto& q = db.sql(
        "INSERT INTO boards (board, total, next_seq) VALUES (?1, ?2, 2)"
        " ON CONFLICT (board) DO UPDATE SET total = total + ?2, next_seq = next_seq + 1"
        " RETURNING next_seq - 1");
    q.run(board, added);
    q.step();
    const std::int64_t seq = q.integer(0);
    q.done();
    return seq;
}

BoardPage pageAt(SqliteStore::Db& db, std::string_view board, std::int64_t offset, int limit) {
    BoardPage page;
    page.total = totalOf(db, board);
    auto& q = db.sql("SELECT player, name, score FROM scores WHERE board = ? ORDER BY score DESC, seq LIMIT ? OFFSET ?")
                  .run(board, limit, offset);
    std::int64_t rank = offset;
    while (q.step()) page.entries.push_back({++rank, q.text(0), q.text(1), q.integer(2)});
    return page;
}

}  // namespace

ScoreStanding SqliteStore::submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    auto& current = db_->sql("SELECT score, seq FROM scores WHERE board = ? AND player = ?").run(board, player.id);
    const bool known = current.step();
    std::int64_t best = known ? current.integer(0) : score;
    std::int64_t seq = known ? current.integer(1) : 0;
    current.done();
    if (!known || score > best) {
        best = score;
        seq = takeSeq(*db_, board, known ? 0 : 1);
        db_->sql(
               "INSERT INTO scores (board, player, name, score, seq) VALUES (?, ?, ?, ?, ?)"
               " ON CONFLICT (board, player) DO UPDATE SET score = excluded.score, seq = excluded.seq")
            .run(board, player.id, player.name, best, seq)
            .done();
    }
    ScoreStanding standing{best, rankOf(*db_, board, best, seq), totalOf(*db_, board)};
    tx.commit();
    return standing;
}

BoardPage SqliteStore::top(std::string_view board, int limit) {
    std::lock_guard lock(mutex_);
    return pageAt(*db_, board, 0, limit);
}

std::optional<BoardPage> SqliteStore::around(std::string_view board, std::string_view player, int limit) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);  // one snapshot for the rank and the page
    auto& q = db_->sql("SELECT score, seq FROM scores WHERE board = ? AND player = ?").run(board, player);
    if (!q.step()) return std::nullopt;
    const std::int64_t score = q.integer(0), seq = q.integer(1);
    q.done();
    const std::int64_t rank = rankOf(*db_, board, score, seq);
    const std::int64_t total = totalOf(*db_, board);
    std::int64_t offset = std::min(rank - 1 - limit / 2, total - limit);
    offset = std::max<std::int64_t>(0, offset);
    BoardPage page = pageAt(*db_, board, offset, limit);
    tx.commit();
    return page;
}

void SqliteStore::importScores(std::string_view board, std::span<const ImportedScore> rows) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    auto& insert = db_->sql("INSERT INTO scores (board, player, name, score, seq) VALUES (?, ?, ?, ?, ?)");
    const auto count = static_cast<std::int64_t>(rows.size());
    std::int64_t seq = takeSeq(*db_, board, count);
    // takeSeq reserved one number; reserve the rest in one update.
    db_->sql("UPDATE boards SET next_seq = next_seq + ? WHERE board = ?").run(count - 1, board).done();
    for (const auto& row : rows) insert.run(board, row.player, row.name, row.score, seq++).done();
    tx.commit();
}

int SqliteStore::raiseProgress(std::string_view player, std::string_view achievement, int progress) {
    std::lock_guard lock(mutex_);
    auto& q = db_->sql(
        "INSERT INTO achievements (player, achievement, progress) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (player, achievement) DO UPDATE SET progress = max(progress, ?3)"
        " RETURNING progress");
    q.run(player, achievement, progress);
    q.step();
    const auto best = static_cast<int>(q.integer(0));
    q.done();
    return best;
}

std::vector<AchievementState> SqliteStore::achievements(std::string_view player) {
    std::lock_guard lock(mutex_);
    auto& q = db_->sql("SELECT achievement, progress FROM achievements WHERE player = ? ORDER BY achievement").run(player);
    std::vector<AchievementState> list;
    while (q.step()) list.push_back({q.text(0), static_cast<int>(q.integer(1))});
    return list;
}

void SqliteStore::countAdEvent(std::string_view ad, std::string_view kind) {
    std::lock_guard lock(mutex_);
    db_->sql("INSERT INTO ad_events (ad, kind, count) VALUES (?, ?, 1) ON CONFLICT (ad, kind) DO UPDATE SET count = count + 1")
        .run(ad, kind)
        .done();
}

std::int64_t SqliteStore::adEventCount(std::string_view ad, std::string_view kind) {
    std::lock_guard lock(mutex_);
    auto& q = db_->sql("SELECT count FROM ad_events WHERE ad = ? AND kind = ?").run(ad, kind);
    const std::int64_t count = q.step() ? q.integer(0) : 0;
    q.done();
    return count;
}

}  // namespace service
