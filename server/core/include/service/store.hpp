#pragma once
// The storage contract of the service. A store holds players, leaderboards,
// achievements and ad counters; the service validates every argument before it
// reaches a store, so stores may assume ids match [A-Za-z0-9._-]{1,64}.
//
// Every method may be called from many threads at once. A store that cannot
// reach its data throws StoreUnavailable; the service answers 503 for it.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace service {

struct StoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PlayerRecord {
    std::string id;
    std::string name;
    // When the account was made, in Unix seconds; 0 for accounts made before
    // the service kept it (their age is unknown, so taken as old).
    std::int64_t created = 0;
};

// A token's session: whose it is and when it lapses (Unix seconds; 0 never).
struct SessionRecord {
    PlayerRecord player;
    std::int64_t expires = 0;
};

// A session looked up together with one call of the token's write limit.
struct SessionCheck {
    std::optional<SessionRecord> session;
    // Whether the limit allowed the call: nullopt when the store keeps no
    // shared limits (the service then counts in its own process) or when
    // there is no session.
    std::optional<bool> allowed;
};

// A player's standing on one board after a write. Ranks start at 1.
struct ScoreStanding {
    std::int64_t best = 0;
    std::int64_t rank = 0;
    std::int64_t total = 0;
};

struct BoardEntry {
    std::int64_t rank = 0;
    std::string player;
    std::string name;
    std::int64_t score = 0;
    // The id of the replay whose run reached `score`; empty when none is kept
    // (entries made before the service kept replays, imported rows).
    std::string replay;
};

struct BoardPage {
    std::vector<BoardEntry> entries;
    std::int64_t total = 0;  // players on the board
};

struct AchievementState {
    std::string id;
    int progress = 0;  // 0..100
};

// A replay a score was ranked with, kept for watching. `id` is made from its
// bytes, so the same run posted twice has the same id.
struct ReplayRecord {
    std::string id;
    std::string player;  // who posted it first
    std::string board;
    std::int64_t score = 0;
    std::string bytes;
};

// What a score post reads before its replay is checked: the session with one
// call of its write limit, and the replay already stored under the post's
// replay id (its player, board and score; its bytes may be left out).
struct ScorePostCheck {
    SessionCheck session;
    std::optional<ReplayRecord> stored;
};

// A checked replay's claim and its score's write together.
struct ClaimedScore {
    ReplayRecord stored;  // as claimReplay returns it
    // The standing after the write; empty when the replay was another
    // player's, or posted with another board or score (nothing was written).
    std::optional<ScoreStanding> standing;
};

// A session read with the page of a board around its player.
struct SessionPage {
    std::optional<SessionRecord> session;
    // Empty when there is no session or its player has no score on the board.
    std::optional<BoardPage> page;
};

// One row of a bulk load (migrations, benchmarks).
struct ImportedScore {
    std::string player;
    std::string name;
    std::int64_t score = 0;
};

class Store {
public:
    virtual ~Store() = default;

    // "sqlite" or "redis", as reported by the health check.
    virtual std::string_view kind() const = 0;
    // Empty when the store can take writes right now (it tries one), else the
    // reason in one line: unreachable, a cluster in failure, a full disk...
    // Never throws.
    virtual std::string writeProblem() = 0;
    bool reachable() { return writeProblem().empty(); }

    // A new player and its first session, which lapses at `expires` (0 never).
    virtual void addPlayer(const PlayerRecord& player, std::string_view tokenHash, std::int64_t expires) = 0;
    // The session of a token as stored, lapsed or not (the service compares
    // `expires` with its clock); nullopt when the token is unknown or revoked.
    // Every call asks the store, so a token revoked through any server, or
    // lost with a store's data, is refused at once.
    virtual std::optional<SessionRecord> session(std::string_view tokenHash) = 0;
    // The session and, when `limit` > 0, one call of the token's write limit
    // (`limit` calls per `windowSeconds`). Stores that keep shared limits may
    // answer both in one round trip.
    virtual SessionCheck sessionForWrite(std::string_view tokenHash, double limit, int windowSeconds) {
        SessionCheck check{session(tokenHash), std::nullopt};
        if (check.session && limit > 0) check.allowed = allowShared("w:" + std::string(tokenHash), limit, windowSeconds);
        return check;
    }
    // Moves the lapse time of a session that exists.
    virtual void renewSession(std::string_view tokenHash, std::int64_t expires) = 0;
    // Ends a session at once; false when there was none.
    virtual bool revokeSession(std::string_view tokenHash) = 0;

    // Keeps the higher of the stored best and `score`. Equal scores rank by who
    // reached them first, so a repeat of one's own best changes nothing.
    virtual ScoreStanding submitScore(std::string_view board, const PlayerRecord& player, std::int64_t score) = 0;
    // The same, but the first score a player posts on the board stays (the
    // daily boards: one run for a score a day); later ones change nothing.
    virtual ScoreStanding submitFirstScore(std::string_view board, const PlayerRecord& player, std::int64_t score) = 0;
    virtual BoardPage top(std::string_view board, int limit) = 0;
    // The `limit` entries around the player (the player in the middle where the
    // board allows it); nullopt when the player has no score on the board.
    virtual std::optional<BoardPage> around(std::string_view board, std::string_view player, int limit) = 0;
    // session(tokenHash) and, for its player, around(board, player, limit);
    // stores may answer both in one round trip.
    virtual SessionPage sessionAndAround(std::string_view tokenHash, std::string_view board, int limit) {
        SessionPage read{session(tokenHash), std::nullopt};
        if (read.session) read.page = around(board, read.session->player.id, limit);
        return read;
    }
    // Adds rows as if each player submitted once, in order. Players must be new to the board.
    virtual void importScores(std::string_view board, std::span<const ImportedScore> rows) = 0;

    // Keeps `replay` unless a replay of its id is stored already; returns the
    // stored one's player, board and score (the given ones when kept now),
    // without its bytes. Atomic: of two players posting one replay at once,
    // one owns it.
    virtual ReplayRecord claimReplay(const ReplayRecord& replay) = 0;
    virtual std::optional<ReplayRecord> replay(std::string_view id) = 0;
    // Links the player's entry on the board to the replay that reached
    // `score`, the entry's score now. An entry keeps the first replay of its
    // score: a link is replaced only by one of a higher score. The board's
    // pages show a link only while its score is the entry's.
    virtual void linkReplay(std::string_view board, std::string_view player, std::int64_t score,
                            std::string_view replayId) = 0;

    // sessionForWrite and replay(replayId) (none when `replayId` is empty);
    // stores may answer both in one round trip.
    virtual ScorePostCheck checkScorePost(std::string_view tokenHash, double limit, int windowSeconds,
                                          std::string_view replayId) {
        ScorePostCheck check{sessionForWrite(tokenHash, limit, windowSeconds), std::nullopt};
        if (check.session.session && !replayId.empty()) check.stored = replay(replayId);
        return check;
    }
    // claimReplay, then, when the replay kept is this player's with this
    // board and score, submitScore (submitFirstScore when `firstStays`) on
    // `replay.board`, and linkReplay when the entry stands at that score. Stores may do both at once, so that a crowd of posts
    // costs one round trip or one transaction each.
    virtual ClaimedScore claimAndSubmit(const ReplayRecord& replay, const PlayerRecord& player, bool firstStays) {
        ClaimedScore result{claimReplay(replay), std::nullopt};
        if (ownsClaim(result.stored, replay)) {
            result.standing = firstStays ? submitFirstScore(replay.board, player, replay.score)
                                         : submitScore(replay.board, player, replay.score);
            if (result.standing->best == replay.score) linkReplay(replay.board, player.id, replay.score, replay.id);
        }
        return result;
    }
    // Whether the stored claim is the posted one's (the same player, board and score).
    static bool ownsClaim(const ReplayRecord& stored, const ReplayRecord& posted) {
        return stored.player == posted.player && stored.board == posted.board && stored.score == posted.score;
    }

    // Keeps the higher of the stored and the given progress; returns the kept one.
    virtual int raiseProgress(std::string_view player, std::string_view achievement, int progress) = 0;
    virtual std::vector<AchievementState> achievements(std::string_view player) = 0;

    // A limit every server on this store shares: true when `key` has made
    // fewer than `limit` calls in the last `windowSeconds` (this one counted).
    // nullopt when the store keeps no shared limits; the service then counts
    // in its own process.
    virtual std::optional<bool> allowShared(std::string_view key, double limit, int windowSeconds) {
        (void)key, (void)limit, (void)windowSeconds;
        return std::nullopt;
    }

    virtual void countAdEvent(std::string_view ad, std::string_view kind) = 0;
    virtual std::int64_t adEventCount(std::string_view ad, std::string_view kind) = 0;
};

}  // namespace service
