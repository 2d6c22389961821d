#pragma once
// The game's online service: anonymous players with session tokens,
// leaderboards, achievements, house ads and a health check, on a Store.
//
// One method per API endpoint. Each takes plain, already-decoded arguments and
// returns the HTTP status and JSON body the endpoint answers with; the route
// table (routes.hpp) reads a transport's request into them, so the HTTP
// server and the game in-process call the same methods through handle().
// All methods are thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <service/ad_catalogue.hpp>
#include <service/rate_limiter.hpp>
#include <service/replay_check.hpp>
#include <service/routes.hpp>
#include <service/store.hpp>
#include <string>
#include <string_view>

namespace service {

struct ServiceDesc {
    std::string version = "0";
    // Score and achievement writes a player may make a second; 0 = unlimited.
    double writesPerSecond = 20;
    // Accounts one client address may create a minute, and anonymous ad
    // events it may send a minute; 0 = unlimited. Shared by all servers on
    // Redis, like the write limit.
    double accountsPerMinute = 30;
    double adEventsPerMinute = 120;
    // A token lapses after this many seconds without use (each use moves the
    // lapse time on); 0 = never.
    std::int64_t tokenLifetime = 0;
    // What an account may claim for its age in seconds, so a fresh one cannot
    // take the top of a board or every achievement at once: a score at most
    // scoreAllowance + scorePerSecond * age, a progress at most
    // progressPerSecond * age. A rate of 0 = no limit.
    double scoreAllowance = 10;
    double scorePerSecond = 0;
    double progressPerSecond = 0;
    // One line per change of the store's reachability; may be empty.
    std::function<void(const std::string&)> log = nullptr;
    // Replays every score post's run before its score is ranked. Null: no
    // score can be ranked (posts answer 503).
    std::shared_ptr<const ReplayCheck> replays = nullptr;
    // Unix seconds now; empty = the system clock.
    std::function<std::int64_t()> clock = nullptr;
    // The clock that says which day the daily boards are on (the game's own
    // service under --epoch follows the game's clock); empty = `clock`.
    std::function<std::int64_t()> dayClock = nullptr;
};

// What the service counted since it started; read at any time.
struct ServiceCounters {
    std::atomic<std::uint64_t> storeErrors{0};       // calls the store could not serve
    std::atomic<std::uint64_t> limitedWrites{0};      // 429: a player's writes
    std::atomic<std::uint64_t> limitedAccounts{0};    // 429: new players of one address
    std::atomic<std::uint64_t> limitedAdEvents{0};    // 429: ad events of one address
    std::atomic<std::uint64_t> implausible{0};        // 422: more than the account's age allows
};

class Service {
public:
    static constexpr int kDefaultLimit = service::kDefaultLimit;
    static constexpr int kMaxLimit = service::kMaxLimit;

    Service(std::unique_ptr<Store> store, AdCatalogue catalogue, ServiceDesc desc = {});

    // Any endpoint: the route table's handler of `request`'s route.
    Reply handle(const Request& request);

    // POST /v1/players {"name"?}: 201 {"player", "token"}.
    // `client` is the caller's address, empty in process (no per-address limit).
    Reply createPlayer(const std::optional<std::string>& name, std::string_view client = {});
    // GET /v1/players/me: {"player", "name"}. `token` is the bearer token, empty when absent.
    Reply me(std::string_view token);
    // DELETE /v1/players/me/token: 204; the token is refused from then on, by every server.
    Reply revokeToken(std::string_view token);
    // PUT /v1/leaderboards/BOARD/scores/me {"score", "replay"}: {"best", "rank", "total", "replay"}.
    // Ranked only when `replay` replays to a won run whose level unlocks
    // `score` (the level after it); else 422 {"error", "reason"}, 409 when
    // another player posted the same replay. `replay`: the bytes, nullopt when none.
    Reply submitScore(std::string_view token, std::string_view board, std::int64_t score,
                      const std::optional<std::string>& replay);
    // GET /v1/daily: today's run {"date", "seed", "level", "yesterday"}.
    Reply daily();
    // PUT /v1/daily/DATE/scores/me {"score", "replay"}: as submitScore, for
    // the run of DATE (today or yesterday): its seed and level, the paths
    // passed (the door counts one more) reaching `score`; the first post of
    // a player on a day stays.
    Reply submitDaily(std::string_view token, std::string_view date, std::int64_t score,
                      const std::optional<std::string>& replay);
    // GET /v1/daily/DATE/top and /around/me, for any day up to today.
    Reply dailyTop(std::string_view date, int limit = kDefaultLimit);
    Reply dailyAround(std::string_view token, std::string_view date, int limit = kDefaultLimit);
    // GET /v1/replays/ID: the bytes of a replay a score was ranked with.
    Reply replay(std::string_view id);
    // GET /v1/leaderboards/BOARD/top?limit=L: {"entries", "total"}.
    Reply top(std::string_view board, int limit = kDefaultLimit);
    // GET /v1/leaderboards/BOARD/around/me?limit=L: {"entries", "total"}.
    Reply around(std::string_view token, std::string_view board, int limit = kDefaultLimit);
    // PUT /v1/achievements/ACH/me {"progress"}: {"progress", "unlocked"}.
    Reply setProgress(std::string_view token, std::string_view achievement, std::int64_t progress);
    // GET /v1/achievements/me: {"achievements": [{"id", "progress", "unlocked"}]}.
    Reply achievements(std::string_view token);
    // GET /v1/ads/FORMAT: 200 creative or 204.
    Reply ad(std::string_view format);
    // GET /v1/ads/ID/image: 200 with the picture's bytes and content type; 400 bad id, 404 unknown or no picture.
    Reply adImage(std::string_view adId);
    // POST /v1/ads/ID/events {"kind"}: {"id", "kind"}.
    Reply adEvent(std::string_view adId, std::string_view kind, std::string_view client = {});
    // GET /v1/health: 200 {"status": "ok", "version", "store"} or 503.
    Reply health();

    Store& store() { return *store_; }
    const ServiceCounters& counters() const { return counters_; }

private:
    struct Session {
        std::optional<PlayerRecord> player;
        std::optional<Reply> failure;
    };
    // The token's player; for a write also one call of its write limit.
    Session authenticate(std::string_view token, bool write = false);
    // The rest of authenticate() once the store answered for the token of `hash`.
    Session admit(const std::string& hash, SessionCheck check, bool write);
    std::int64_t now() const;
    // The account's age in seconds (accounts of unknown age count as old).
    double ageOf(const PlayerRecord& player) const;
    template <class Fn>
    Reply guarded(Fn&& fn);
    void noteReachable(bool reachable, const char* what);
    // A board's rule for a replayed run: empty when the run reaches `score`,
    // else the refusal.
    using BoardRule = std::function<std::optional<Reply>(const ReplayOutcome&, std::int64_t score)>;
    Reply postScore(std::string_view token, const std::string& board, std::int64_t score,
                    const std::optional<std::string>& replay, const BoardRule& rule, bool firstStays);
    std::int64_t today() const;
    // The limit shared through the store when it keeps one, else this process's.
    bool allowed(RateLimiter& local, const std::string& key, double limit, int windowSeconds);

    std::unique_ptr<Store> store_;
    AdCatalogue catalogue_;
    ServiceDesc desc_;
    RateLimiter writes_;
    RateLimiter accounts_;
    RateLimiter adEvents_;
    ServiceCounters counters_;
    std::atomic<bool> storeDown_{false};
};

}  // namespace service
