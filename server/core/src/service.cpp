/*
 * Turns calls about players, scores, daily boards, replays, achievements and ads into replies, on
 * top of a Store that keeps the data. Methods refuse malformed input first, then do their store
 * work inside guarded, which answers a StoreUnavailable with 503. A token's session passes through
 * admit, by way of authenticate or after a store read that fetched more at once. Both kinds of
 * score post meet in postScore, each with its own rule for what a replayed run proves. The
 * limiters, counters_ and storeDown_ are shared by all requests.
 */
#include <service/daily.hpp>
#include <service/service.hpp>
#include <service/token.hpp>
#include <service/validation.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace service {
namespace {

// Lets a malformed token be refused without a call to the store. Capital hex digits are refused
// too.
bool looksLikeToken(std::string_view token) {
    if (token.size() != 64) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

nlohmann::json pageJson(const BoardPage& page) {
    auto entries = nlohmann::json::array();
    for (const auto& e : page.entries) {
        nlohmann::json entry{{"rank", e.rank}, {"player", e.player}, {"name", e.name}, {"score", e.score}};
        // Only entries reached by a kept replay carry one (older ones have none).
        if (!e.replay.empty()) entry["replay"] = e.replay;
        entries.push_back(std::move(entry));
    }
    return {{"entries", std::move(entries)}, {"total", page.total}};
}

// An error reply with a short reason code beside the sentence, for clients that act on the cause.
Reply refusal(int status, std::string_view why, std::string_view reason) {
    Reply reply = errorReply(status, why);
    reply.body["reason"] = std::string(reason);
    return reply;
}

// The wait a refused client is told: until its limit has room for one more
// (a limit of 5 a minute refills one every 12 s), and never less than 1 s.
int secondsUntilRoom(double perSecond) {
    // A rate of 0.3 a second gives 3.33, rounded up to 4; anything slower than one an hour is cut
    // to 3600.
    if (perSecond <= 0) return 1;
    return static_cast<int>(std::clamp(std::ceil(1.0 / perSecond), 1.0, 3600.0));
}

// A verdict's reason without its detail ("damaged: ..." -> "damaged").
std::string_view reasonCode(std::string_view reason) { return reason.substr(0, reason.find(':')); }

constexpr std::size_t kReplayIdHex = 32;

bool isReplayId(std::string_view id) {
    // An id is the first 32 hex digits of the SHA-256 of the replay's text, as postScore makes it.
    if (id.size() != kReplayIdHex) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

Reply Service::handle(const Request& request) { return dispatch(*this, request); }

// The limiters read desc_, as the parameter has been moved from by then, so the class has to
// declare desc_ ahead of them. The limits given per minute are divided by 60 to a rate per second.
Service::Service(std::unique_ptr<Store> store, AdCatalogue catalogue, ServiceDesc desc)
    : store_(std::move(store)),
      catalogue_(std::move(catalogue)),
      desc_(std::move(desc)),
      writes_(desc_.writesPerSecond),
      accounts_(desc_.accountsPerMinute / 60.0, desc_.accountsPerMinute),
      adEvents_(desc_.adEventsPerMinute / 60.0, desc_.adEventsPerMinute) {}

// A limit of 0 or less means no limit. The store's count, shared between servers, is preferred;
// local decides only when the store answers that it keeps none.
bool Service::allowed(RateLimiter& local, const std::string& key, double limit, int windowSeconds) {
    if (limit <= 0) return true;
    if (auto shared = store_->allowShared(key, limit, windowSeconds)) return *shared;
    return local.allow(key);
}

// Logs once for each change between reachable and not. Several requests may see the change at the
// same time; the exchange lets just the one that flipped the flag go on to the log, as the others
// find their value already there.
void Service::noteReachable(bool reachable, const char* what) {
    if (storeDown_.load(std::memory_order_relaxed) == !reachable) return;  // the common case: no change
    const bool wasDown = storeDown_.exchange(!reachable);
    if (wasDown == !reachable || !desc_.log) return;
    std::string line = "service: store ";
    line += store_->kind();
    line += reachable ? " reachable again" : " unreachable: ";
    if (!reachable) line += what;
    desc_.log(line);
}

// Store work of a request runs in here. A reply that comes back, a refusal included, marks the
// store as reachable; StoreUnavailable is counted, noted and answered with 503 and a wait of 5 s.
// Other exceptions pass through.
template <class Fn>
Reply Service::guarded(Fn&& fn) {
    try {
        Reply reply = fn();
        noteReachable(true, "");
        return reply;
    } catch (const StoreUnavailable& e) {
        counters_.storeErrors.fetch_add(1, std::memory_order_relaxed);
        noteReachable(false, e.what());
        return retryLater(503, "the service's store is unavailable, try again later", 5);
    }
}

std::int64_t Service::now() const {
    if (desc_.clock) return desc_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An unknown creation time gives an infinite age, so the plausibility limits never hold such an
// account back. A time ahead of this clock counts as age 0.
double Service::ageOf(const PlayerRecord& player) const {
    if (player.created <= 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(std::max<std::int64_t>(0, now() - player.created));
}

// Gives either a player or a failure to return as it is. The store may throw, so callers run it
// inside guarded. For a write, the store counts the call against the limit in the same step as it
// reads the session.
Service::Session Service::authenticate(std::string_view token, bool write) {
    if (token.empty()) return {std::nullopt, errorReply(401, "missing bearer token")};
    if (!looksLikeToken(token)) return {std::nullopt, errorReply(401, "unknown token")};
    const std::string hash = sha256Hex(token);
    // Asked of the store every time: no copy here could know of a token
    // revoked through another server or lost with a store's data.
    SessionCheck check = write ? store_->sessionForWrite(hash, desc_.writesPerSecond, 1)
                               : SessionCheck{store_->session(hash), std::nullopt};
    return admit(hash, std::move(check), write);
}

// Judges a session already read, in a fixed order: unknown, lapsed, renewal, write limit. A lapsed
// token is thus never renewed, while a call refused for its rate still renews.
Service::Session Service::admit(const std::string& hash, SessionCheck check, bool write) {
    if (!check.session) return {std::nullopt, errorReply(401, "unknown token")};
    const std::int64_t at = now();
    SessionRecord& session = *check.session;
    if (session.expires > 0 && session.expires <= at) return {std::nullopt, errorReply(401, "token expired")};
    if (desc_.tokenLifetime > 0) {
        // Each use moves the lapse time on, written at most about 30 times a lifetime.
        const std::int64_t renewed = at + desc_.tokenLifetime;
        // With a lifetime of 30 days the lapse time is written again once it would move by more
        // than a day. A session stored without one gets it at its first use after a lifetime is
        // set.
        if (session.expires == 0 || renewed - session.expires > desc_.tokenLifetime / 30)
            store_->renewSession(hash, renewed);
    }
    if (write && desc_.writesPerSecond > 0) {
        // The store leaves allowed empty when it did not count; the limiter of this process
        // decides then.
        const bool allowed = check.allowed ? *check.allowed : writes_.allow("w:" + session.player.id);
        if (!allowed) {
            counters_.limitedWrites.fetch_add(1, std::memory_order_relaxed);
            return {std::nullopt, retryLater(429, "too many writes, slow down", secondsUntilRoom(desc_.writesPerSecond))};
        }
    }
    return {std::move(session.player), std::nullopt};
}

// The token itself appears in this reply alone: the store gets its hash, so a lost token cannot be
// looked up again. The limit goes by client and is skipped when that is empty.
Reply Service::createPlayer(const std::optional<std::string>& name, std::string_view client) {
    if (name && !isValidName(*name)) return errorReply(400, "name must be 1 to 24 printable characters");
    return guarded([&] {
        if (!client.empty() && !allowed(accounts_, "c:" + std::string(client), desc_.accountsPerMinute, 60)) {
            counters_.limitedAccounts.fetch_add(1, std::memory_order_relaxed);
            return retryLater(429, "too many new players from this address, try again later", 60);
        }
        const std::string token = newToken();
        const std::int64_t at = now();
        PlayerRecord player{std::string(1, 'p'), name.value_or(""), at};
        player.id += randomHex(12);
        store_->addPlayer(player, sha256Hex(token), desc_.tokenLifetime > 0 ? at + desc_.tokenLifetime : 0);
        return Reply{201, {{"player", player.id}, {"token", token}}};
    });
}

Reply Service::me(std::string_view token) {
    return guarded([&] {
        auto session = authenticate(token);
        if (session.failure) return *session.failure;
        return Reply{200, {{"player", session.player->id}, {"name", session.player->name}}};
    });
}

// Authenticates first, so revoking a token a second time answers 401.
Reply Service::revokeToken(std::string_view token) {
    return guarded([&] {
        auto session = authenticate(token);
        if (session.failure) return *session.failure;
        store_->revokeSession(sha256Hex(token));
        return Reply{204, nullptr};
    });
}

// The checks run from cheap to costly: token, session and write limit, plausibility, presence and
// size of the replay, and last its playing. Only a replay not stored yet is played and has to pass
// rule; a stored one need only match this post. firstStays keeps a player's first score instead of
// the best.
Reply Service::postScore(std::string_view token, const std::string& board, std::int64_t score,
                         const std::optional<std::string>& replay, const BoardRule& rule, bool firstStays) {
    if (token.empty()) return errorReply(401, "missing bearer token");
    if (!looksLikeToken(token)) return errorReply(401, "unknown token");
    return guarded([&] {
        // The session, its write limit and the replay's record, if the
        // replay is stored already, are read at once.
        const std::string id = replay ? sha256Hex(*replay).substr(0, kReplayIdHex) : std::string();
        // The replay's id comes from its content, so the same run has the same id whoever posts
        // it. One over the size limit is not looked up, as it is refused below.
        const std::string hash = sha256Hex(token);
        ScorePostCheck check = store_->checkScorePost(hash, desc_.writesPerSecond, 1,
                                                      replay && replay->size() <= kMaxReplayBytes ? id : std::string());
        auto session = admit(hash, std::move(check.session), true);
        if (session.failure) return *session.failure;
        // A plausibility limit first: it costs nothing, where a replay's check costs a run.
        if (desc_.scorePerSecond > 0 &&
            static_cast<double>(score) > desc_.scoreAllowance + desc_.scorePerSecond * ageOf(*session.player)) {
            // With an allowance of 10, 0.5 a second and an account 20 s old, a score of 20 passes
            // and 21 ends here.
            counters_.implausible.fetch_add(1, std::memory_order_relaxed);
            return errorReply(422, "score out of reach for an account this young");
        }
        if (!replay) return refusal(422, "a score is ranked only with the replay of its run", reason::kNoReplay);
        if (replay->size() > kMaxReplayBytes) return refusal(413, "replay over 8 KiB", "too large");
        if (!desc_.replays) return errorReply(503, "this service cannot check replays");
        // One run, one post: a repeat of the same post (a retry) answers as the
        // first did; the run on another board or by another player is refused.
        // A replay stored already was checked when it was: it is not played again.
        const ReplayRecord posted{id, session.player->id, board, score, {}};
        // Empty when the stored replay is this very post, else the 409 to answer with.
        auto taken = [&](const ReplayRecord& stored) -> std::optional<Reply> {
            if (stored.player != session.player->id)
                return refusal(409, "this replay was posted by another player", "taken");
            if (stored.board != board || stored.score != score)
                return refusal(409, "this replay was posted already, with another board or score", "taken");
            return std::nullopt;
        };
        ScoreStanding s;
        if (check.stored) {
            if (auto refused = taken(*check.stored)) return *refused;
            // Written again even for a retry, in case the first post kept the replay but not the
            // score; a score already there is left as it is.
            s = firstStays ? store_->submitFirstScore(board, *session.player, score)
                           : store_->submitScore(board, *session.player, score);
            // A retry: the entry's link to this run, should the first post
            // have lost it (claimAndSubmit writes it with the score).
            if (s.best == score) store_->linkReplay(board, session.player->id, score, id);
        } else {
            const ReplayVerdict verdict = desc_.replays->check(*replay);
            if (!verdict.ok) {
                // Two causes are passed on by their own code, and all others are reported as
                // damaged.
                const std::string_view code = reasonCode(verdict.reason);
                return refusal(422, "the replay was refused: " + verdict.reason,
                               code == reason::kOtherBuild || code == reason::kNotWon ? code : reason::kDamaged);
            }
            if (auto refused = rule(verdict.outcome, score)) return *refused;
            ReplayRecord claim = posted;
            claim.bytes = *replay;
            // The claim, the score and the entry's link to the run are written together.
            ClaimedScore claimed = store_->claimAndSubmit(claim, *session.player, firstStays);
            // No standing means the replay was claimed by a different post after checkScorePost
            // had looked, and taken words the refusal. If the stored claim matches after all, the
            // throw becomes a 503 and the client can post again.
            if (!claimed.standing) {
                if (auto refused = taken(claimed.stored)) return *refused;
                throw StoreUnavailable("the store kept the replay but wrote no score");
            }
            s = *claimed.standing;
        }
        return Reply{200, {{"best", s.best}, {"rank", s.rank}, {"total", s.total}, {"replay", id}}};
    });
}

Reply Service::submitScore(std::string_view token, std::string_view board, std::int64_t score,
                           const std::optional<std::string>& replay) {
    if (!isValidId(board)) return errorReply(400, "board id must be 1 to 64 of A-Z a-z 0-9 . _ -");
    // These boards have their own rule, which a post by board name would get round.
    if (board.rfind("daily.", 0) == 0) return errorReply(400, "the daily boards take their runs at /v1/daily/DATE");
    // A level board ranks the highest level a player unlocked: a won run of
    // level n unlocks n + 1.
    auto rule = [](const ReplayOutcome& run, std::int64_t claimed) -> std::optional<Reply> {
        if (!run.won) return refusal(422, "the replayed run did not win its level", reason::kNotWon);
        // A won run of level 7 backs a claim of 8 or less, and 9 is refused. The level is widened
        // before the 1 is added, so the sum cannot overflow an int.
        if (claimed > std::int64_t{run.level} + 1)
            return refusal(422, "the replayed run won level " + std::to_string(run.level) + ", which unlocks " +
                                    std::to_string(std::int64_t{run.level} + 1) + ", not " + std::to_string(claimed),
                           reason::kOtherLevel);
        return std::nullopt;
    };
    return postScore(token, std::string(board), score, replay, rule, false);
}

std::int64_t Service::today() const { return daily::dayAt(desc_.dayClock ? desc_.dayClock() : now()); }

Reply Service::daily() {
    const std::int64_t day = today();
    return Reply{200,
                 {{"date", daily::dateOfDay(day)},
                  {"seed", daily::seedOfDay(day)},
                  {"level", daily::kLevel},
                  {"yesterday", daily::dateOfDay(day - 1)}}};
}

namespace {

// The day of a daily board named by `date`, or the answer to a date that names none.
std::optional<Reply> badDay(std::string_view date, std::int64_t today, std::optional<std::int64_t>& day) {
    // day is set only for a date that parses, so callers may read it once the result is empty.
    day = daily::dayOf(date);
    if (!day) return errorReply(400, "date must be a real day written YYYY-MM-DD");
    if (*day > today) return errorReply(404, "no daily run on that day yet");
    return std::nullopt;
}

}  // namespace

Reply Service::submitDaily(std::string_view token, std::string_view date, std::int64_t score,
                           const std::optional<std::string>& replay) {
    // A day number here, not the seconds of the method now(). On day 100, boards 99 and 100 take
    // runs, 98 is closed, and 101 was answered with 404 by badDay.
    const std::int64_t now = today();
    std::optional<std::int64_t> day;
    if (auto bad = badDay(date, now, day)) return *bad;
    // Yesterday's board still takes runs played on it and posted late.
    if (*day < now - 1) return refusal(422, "the daily board of that day is closed", "closed");
    const std::uint64_t seed = daily::seedOfDay(*day);
    auto rule = [seed](const ReplayOutcome& run, std::int64_t claimed) -> std::optional<Reply> {
        if (run.seed != seed || run.level != daily::kLevel)
            return refusal(422, "the replayed run is not that day's daily run", reason::kOtherLevel);
        // Winning adds one to the paths: 12 paths and a win reach 13. A lower claim is accepted.
        const std::int64_t reached = std::int64_t{run.paths} + (run.won ? 1 : 0);
        if (claimed > reached)
            return refusal(422, "the replayed run reaches " + std::to_string(reached) + ", not " + std::to_string(claimed),
                           reason::kTooLow);
        return std::nullopt;
    };
    return postScore(token, daily::boardOf(date), score, replay, rule, true);
}

// Any past day can be read, although its board takes no more runs.
Reply Service::dailyTop(std::string_view date, int limit) {
    std::optional<std::int64_t> day;
    if (auto bad = badDay(date, today(), day)) return *bad;
    return top(daily::boardOf(date), limit);
}

Reply Service::dailyAround(std::string_view token, std::string_view date, int limit) {
    std::optional<std::int64_t> day;
    if (auto bad = badDay(date, today(), day)) return *bad;
    return around(token, daily::boardOf(date), limit);
}

// Needs no token: whoever knows an id gets the stored bytes, sent as they are and not as JSON.
Reply Service::replay(std::string_view id) {
    if (!isReplayId(id)) return errorReply(400, "replay id must be 32 of 0-9 a-f");
    return guarded([&] {
        auto record = store_->replay(id);
        if (!record) return errorReply(404, "no such replay");
        Reply reply{200, nullptr};
        reply.bytes = std::move(record->bytes);
        reply.contentType = "application/octet-stream";
        return reply;
    });
}

Reply Service::top(std::string_view board, int limit) {
    if (!isValidId(board)) return errorReply(400, "board id must be 1 to 64 of A-Z a-z 0-9 . _ -");
    if (limit < 1 || limit > kMaxLimit) return detail::badLimit();
    return guarded([&] { return Reply{200, pageJson(store_->top(board, limit))}; });
}

// The page has been read before admit judges the session, so a failure must be returned ahead of
// it. A player without an entry gets 404, not an empty page.
Reply Service::around(std::string_view token, std::string_view board, int limit) {
    if (!isValidId(board)) return errorReply(400, "board id must be 1 to 64 of A-Z a-z 0-9 . _ -");
    if (limit < 1 || limit > kMaxLimit) return detail::badLimit();
    if (token.empty()) return errorReply(401, "missing bearer token");
    if (!looksLikeToken(token)) return errorReply(401, "unknown token");
    return guarded([&] {
        // The session and the page around its player are read at once.
        const std::string hash = sha256Hex(token);
        SessionPage read = store_->sessionAndAround(hash, board, limit);
        auto session = admit(hash, SessionCheck{std::move(read.session), std::nullopt}, false);
        if (session.failure) return *session.failure;
        if (!read.page) return errorReply(404, "no score of this player on this board");
        return Reply{200, pageJson(*read.page)};
    });
}

// Counts as a write. The age limit works as for scores: at 0.5 a second, an account 100 s old can
// claim 50. The reply gives the progress kept, which may be higher than the one sent.
Reply Service::setProgress(std::string_view token, std::string_view achievement, std::int64_t progress) {
    if (!isValidId(achievement)) return errorReply(400, "achievement id must be 1 to 64 of A-Z a-z 0-9 . _ -");
    if (progress < 0 || progress > 100) return errorReply(400, "progress must be a whole number from 0 to 100");
    return guarded([&] {
        auto session = authenticate(token, true);
        if (session.failure) return *session.failure;
        if (desc_.progressPerSecond > 0 &&
            static_cast<double>(progress) > desc_.progressPerSecond * ageOf(*session.player)) {
            counters_.implausible.fetch_add(1, std::memory_order_relaxed);
            return errorReply(422, "progress out of reach for an account this young");
        }
        const int best = store_->raiseProgress(session.player->id, achievement, static_cast<int>(progress));
        return Reply{200, {{"progress", best}, {"unlocked", best >= 100}}};
    });
}

Reply Service::achievements(std::string_view token) {
    return guarded([&] {
        auto session = authenticate(token);
        if (session.failure) return *session.failure;
        auto list = nlohmann::json::array();
        for (const auto& a : store_->achievements(session.player->id))
            list.push_back({{"id", a.id}, {"progress", a.progress}, {"unlocked", a.progress >= 100}});
        return Reply{200, {{"achievements", std::move(list)}}};
    });
}

// Works from the catalogue alone and so without guarded; 204 says there is no ad of this format to
// show.
Reply Service::ad(std::string_view format) {
    if (!isAdFormat(format)) return errorReply(404, "ad format must be banner, interstitial or rewarded");
    const AdCreative* creative = catalogue_.next(format);
    if (!creative) return Reply{204, nullptr};
    return Reply{200, toJson(*creative)};
}

Reply Service::adImage(std::string_view adId) {
    if (!isValidId(adId)) return errorReply(400, "ad id must be 1 to 64 of A-Z a-z 0-9 . _ -");
    const AdCreative* creative = catalogue_.find(adId);
    if (!creative) return errorReply(404, "no such ad");
    auto image = catalogue_.image(*creative);
    if (!image) return errorReply(404, "the ad has no picture");
    Reply reply{200, nullptr};
    reply.bytes = std::move(image->bytes);
    reply.contentType = std::move(image->contentType);
    return reply;
}

// Takes no token, so the limit goes by client. Kind and ad are checked against known values before
// they become a field and a key in the store, which keeps made-up ones from filling it.
Reply Service::adEvent(std::string_view adId, std::string_view kind, std::string_view client) {
    if (!isValidId(adId)) return errorReply(400, "ad id must be 1 to 64 of A-Z a-z 0-9 . _ -");
    if (kind != "impression" && kind != "click") return errorReply(400, "kind must be impression or click");
    if (!catalogue_.find(adId)) return errorReply(404, "no such ad");
    return guarded([&] {
        if (!client.empty() && !allowed(adEvents_, "e:" + std::string(client), desc_.adEventsPerMinute, 60)) {
            counters_.limitedAdEvents.fetch_add(1, std::memory_order_relaxed);
            return retryLater(429, "too many ad events from this address, slow down",
                              secondsUntilRoom(desc_.adEventsPerMinute / 60));
        }
        store_->countAdEvent(adId, kind);
        return Reply{200, {{"id", std::string(adId)}, {"kind", std::string(kind)}}};
    });
}

// The problem comes back as text, not as an exception, so guarded is not used and the change is
// noted here. The caller of noteReachable must pass the problem's text, as it goes into the log
// line.
Reply Service::health() {
    const std::string problem = store_->writeProblem();
    noteReachable(problem.empty(), problem.c_str());
    if (!problem.empty()) {
        Reply reply = retryLater(503, "the service's store cannot take writes: " + problem, 5);
        reply.body["status"] = "unavailable";
        reply.body["reason"] = problem;
        reply.body["store"] = std::string(store_->kind());
        return reply;
    }
    return Reply{200, {{"status", "ok"}, {"version", desc_.version}, {"store", std::string(store_->kind())}}};
}

}  // namespace service
