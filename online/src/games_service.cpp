// The games service's protocol: the account (sign-in) and the reports.
#include "online/games_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "games_service_state.h"

namespace online {

using engine::Engine;

using nlohmann::json;

// `connection` may be null: State::send() then answers with status 0 and an error text, so
// sign-ins and posts still run their failure paths.
GamesService::GamesService(Engine& engine, ServiceConnection* connection, std::string defaultLeaderboard)
    : state_(std::make_shared<State>(engine, connection, std::move(defaultLeaderboard))) {
    // Set here because the state cannot take a weak reference to itself inside its own
    // constructor.
    state_->selfRef = state_;
    // The backoff's own generator, from the run's seed (read, never drawn
    // from): scripted runs repeat, and launches seeded by the clock spread
    // their retries apart.
    std::uint64_t z = engine.random().seed() + 0x9e3779b97f4a7c15ULL;
    // Shifts and multiplies spread the seed's bits, so seeds that differ by one still give
    // unrelated jitter.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    state_->retryRandom.reseed(z ^ (z >> 31));
    if (connection) engine.settings().markSecret(connection->tokenKey());
}

GamesService::~GamesService() = default;

void GamesService::setScreenWords(ScreenWords words) { state_->words = std::move(words); }

void GamesService::setShownBoardSetting(std::string key) { state_->shownBoardSetting = std::move(key); }

// Reads what it can: text that does not parse or is not an object gives empty words, and an entry
// of the wrong type is skipped without losing its neighbours.
ScreenWords ScreenWords::fromText(const std::string& text) {
    ScreenWords words;
    // With exceptions off, bad text becomes a discarded value, which fails the is_object() test
    // below.
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return words;
    if (const auto boards = j.find("leaderboards"); boards != j.end() && boards->is_object())
        for (const auto& [id, title] : boards->items())
            if (title.is_string()) words.boards[id] = title.get<std::string>();
    if (const auto goals = j.find("achievements"); goals != j.end() && goals->is_array())
        for (const json& g : *goals) {
            // A missing id or name reads as null here and so fails the string test; both are
            // required, while the description may be absent.
            if (!g.is_object() || !g.value("id", json()).is_string() || !g.value("name", json()).is_string()) continue;
            const json description = g.value("description", json(""));
            words.achievements.push_back({g["id"].get<std::string>(), g["name"].get<std::string>(),
                                          description.is_string() ? description.get<std::string>() : ""});
        }
    return words;
}

void GamesService::setDebugLogging(bool on) { state_->debug = on; }

// Opens the gate that signIn() and sendPost() check; nothing is sent from here.
void GamesService::activate() {
    state_->activated = true;
    state_->debugLog("activated, service " + (state_->connection ? state_->connection->describe() : "none"));
}

bool GamesService::active() const { return state_->activated; }

bool GamesService::isSignedIn() const { return state_->signedIn; }

void GamesService::signIn(std::function<void(bool)> done) { state_->signIn(std::move(done)); }

// Joins the sign-in in flight or starts one. With a stored token it asks the service who the
// player is; without one, or after a 401, it creates a player. From there on each outcome ends in
// finishSignIn(), which answers the waiting callers together and, on success, sends the kept
// posts.
void GamesService::State::signIn(std::function<void(bool)> done) {
    const std::shared_ptr<State> self = selfRef.lock();
    State& s = *this;
    if (!s.activated) return s.failLater(self, std::move(done));
    s.signInWaiting.push_back(std::move(done));
    // The first caller starts the request; a later one finds the list already occupied and just
    // waits for the same answer.
    if (s.signInWaiting.size() > 1) return;
    s.debugLog("signing in");

    auto createAccount = [self](State& st) {
        st.send(self, service::call::createPlayer(), [](State& st2, ServiceReply r) {
            const json& j = r.body;
            // Creating a player counts as done with 201 alone, unlike the other calls here, which
            // expect 200.
            if (r.status != 201 || !j.is_object() || !j.contains("token") || !j["token"].is_string()) {
                st2.debugLog("sign-in failed: " + (r.status ? "status " + std::to_string(r.status) : r.error));
                return st2.finishSignIn(false);
            }
            // Kept only when it can be sent back as it came: a token that
            // would overflow the settings or break a header is refused here.
            if (!isUsableToken(j["token"].get_ref<const std::string&>())) {
                st2.debugLog("sign-in failed: the service handed out an unusable token");
                return st2.finishSignIn(false);
            }
            // The token has to be stored before finishSignIn(), because the kept posts sent from
            // there read it back through token().
            st2.engine.settings().setSecret(st2.connection->tokenKey(), j["token"].get<std::string>());
            st2.player = j.value("player", json());
            st2.debugLog("signed in as a new player");
            st2.finishSignIn(true);
        });
    };
    const std::string token = s.token();
    if (token.empty()) return createAccount(s);
    s.send(self, service::call::me(token), [createAccount](State& st, ServiceReply r) {
        if (r.status == 401) return createAccount(st);  // the account is gone: a new one
        const json& j = r.body;
        // Other failures keep the stored token, so an outage does not cost the player the account.
        if (r.status != 200 || !j.is_object()) {
            st.debugLog("sign-in failed: " + (r.status ? "status " + std::to_string(r.status) : r.error));
            return st.finishSignIn(false);
        }
        st.player = j.value("player", json());
        st.debugLog("signed in");
        st.finishSignIn(true);
    });
}

void GamesService::reportScore(std::int64_t score, std::string leaderboard, std::string replay,
                               std::function<void(bool)> done) {
    // The leaderboard goes into `where`. When the post has to wait, `done` gets false although the
    // score is kept and may still arrive later.
    state_->sendPost({KeptPost::Kind::Board, std::move(leaderboard), score, std::move(replay)}, std::move(done));
}

void GamesService::reportDailyScore(std::int64_t score, std::string date, std::string replay,
                                    std::function<void(bool)> done) {
    state_->sendPost({KeptPost::Kind::Daily, std::move(date), score, std::move(replay)}, std::move(done));
}

// Stores the score without trying to send it; it goes out after the next sign-in or the next post
// that gets through.
void GamesService::keepScore(std::int64_t score, std::string leaderboard, std::string replay) {
    state_->keep({KeptPost::Kind::Board, std::move(leaderboard), score, std::move(replay)});
}

void GamesService::keepDailyScore(std::int64_t score, std::string date, std::string replay) {
    state_->keep({KeptPost::Kind::Daily, std::move(date), score, std::move(replay)});
}

// Counts the stored list. A kept post being resent stays in it until its answer, while a fresh
// post on its way is not in it yet.
std::size_t GamesService::keptPosts() const { return state_->keptPosts().size(); }

namespace {

constexpr const char* kKeptPostsKey = "__GamesServiceKeptScores";

// One post, one key: where it goes and the run it carries.
std::string keyOf(const KeptPost& p) {
    using Kind = KeptPost::Kind;
    // The whole percent stands for the progress, so 42.3 and 42.9 of one achievement share a key
    // and count as the same post.
    if (p.kind == Kind::Progress) return "progress " + p.where + " " + std::to_string(p.score);
    // The replay is part of the key: equal scores on one board with different replays are separate
    // posts.
    return (p.kind == Kind::Daily ? "daily " : "board ") + p.where + " " + std::to_string(p.score) + " " +
           service::base64Encode(p.replay);
}

std::string describe(const KeptPost& p) {
    switch (p.kind) {
        case KeptPost::Kind::Board:
            return "score " + std::to_string(p.score) + " to '" + p.where + "'";
        case KeptPost::Kind::Daily:
            return "score " + std::to_string(p.score) + " to the daily run of " + p.where;
        case KeptPost::Kind::Progress:
            break;
    }
    // json prints the shortest form, 42.5 rather than the 42.500000 of std::to_string.
    return "progress " + json(p.progress).dump() + " of '" + p.where + "'";
}

// Answers that say "not now" rather than "no": the post is kept and tried
// again. 401 is "not now" too, but for a sign-in (see sendPost).
bool answerComesLater(const ServiceReply& r) {
    // Status 0 means no answer arrived at all. A 404 or 422, for example, falls outside this list
    // and makes sendPost() drop the post.
    return r.status == 0 || r.status == 408 || r.status == 429 || r.status >= 500;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

}  // namespace

// Rebuilds the list from the settings on each call, oldest first. Entries with missing fields or
// an undecodable replay are skipped, and they disappear from storage the next time setKeptPosts()
// writes the list.
std::vector<KeptPost> GamesService::State::keptPosts() const {
    std::vector<KeptPost> posts;
    const json list = json::parse(engine.settings().getString(kKeptPostsKey, "[]"), nullptr, false);
    if (!list.is_array()) return posts;
    for (const json& p : list) {
        if (!p.is_object() || !p.contains("where") || !p["where"].is_string() || !p.contains("score") ||
            !p["score"].is_number_integer() || !p.contains("replay") || !p["replay"].is_string())
            continue;
        auto replay = service::base64Decode(p["replay"].get<std::string>());
        if (!replay) continue;
        const json progress = p.value("progress", json());
        // A numeric `progress` decides first, then the daily flag; an entry with neither belongs
        // to a board.
        const KeptPost::Kind kind = progress.is_number()      ? KeptPost::Kind::Progress
                                    : p.value("daily", false) ? KeptPost::Kind::Daily
                                                              : KeptPost::Kind::Board;
        posts.push_back({kind, p["where"].get<std::string>(), p["score"].get<std::int64_t>(), std::move(*replay),
                         progress.is_number() ? progress.get<double>() : 0.0});
    }
    return posts;
}

// Replaces the whole stored list. Replays are raw bytes, and json refuses to dump text that is not
// valid UTF-8, hence the base64.
void GamesService::State::setKeptPosts(const std::vector<KeptPost>& posts) {
    json list = json::array();
    for (const KeptPost& p : posts) {
        json entry = {{"daily", p.kind == KeptPost::Kind::Daily},
                      {"where", p.where},
                      {"score", p.score},
                      {"replay", service::base64Encode(p.replay)}};
        // Written for this kind alone, since keptPosts() takes a number in this field as the mark
        // of a progress post.
        if (p.kind == KeptPost::Kind::Progress) entry["progress"] = p.progress;
        list.push_back(std::move(entry));
    }
    engine.settings().setString(kKeptPostsKey, posts.empty() ? "" : list.dump());
}

// Adding a post twice changes nothing: the earlier copy keeps its place in the queue. That lets
// sendPost() call this for posts that came from the store as well as for new ones.
void GamesService::State::keep(const KeptPost& post) {
    auto posts = keptPosts();
    const std::string key = keyOf(post);
    for (const KeptPost& p : posts)
        if (keyOf(p) == key) return;
    posts.push_back(post);
    // New posts join at the back, so going over the limit drops from the front, the oldest first.
    if (posts.size() > kMaxKeptPosts) posts.erase(posts.begin(), posts.end() - kMaxKeptPosts);
    setKeptPosts(posts);
    debugLog(describe(post) + ": kept to post later");
}

void GamesService::State::forget(const KeptPost& post) {
    auto posts = keptPosts();
    const std::string key = keyOf(post);
    std::erase_if(posts, [&](const KeptPost& p) { return keyOf(p) == key; });
    setKeptPosts(posts);
}

// Either keeps the post or sends it and sorts the answer four ways: accepted, signed out, not now,
// or refused. `done` hears true for an accepted post alone; a kept one reports false.
void GamesService::State::sendPost(KeptPost post, std::function<void(bool)> done) {
    auto me = selfRef.lock();
    if (!activated || !signedIn || !me || retryAt) {
        // Signed out, or the service asked for a pause: the post waits.
        keep(post);
        if (me) failLater(me, std::move(done));
        return;
    }
    // Taken before `post` moves into the answer's lambda below, as is the request, which also
    // reads its fields.
    const std::string key = keyOf(post);
    if (std::find(postsSent.begin(), postsSent.end(), key) != postsSent.end()) {
        // The same post is on its way already: it is sent once.
        failLater(me, std::move(done));
        return;
    }
    // Marks the post as on its way, so sendKeptPosts() and retryNow() pass over it until the
    // answer removes the key.
    postsSent.push_back(key);
    service::Request call =
        post.kind == KeptPost::Kind::Progress ? service::call::setProgress(token(), post.where, post.score)
        : post.kind == KeptPost::Kind::Daily  ? service::call::submitDaily(token(), post.where, post.score, post.replay)
                                             : service::call::submitScore(token(), post.where, post.score, post.replay);
    send(me, std::move(call), [post = std::move(post), key, done = std::move(done)](State& st, ServiceReply r) {
        // Freed before the answer is sorted; otherwise a later try of this same post would be
        // taken for one still on its way.
        std::erase(st.postsSent, key);
        // On a 401 this also clears signedIn, so posts made before the new sign-in finishes are
        // kept instead of sent with the refused token.
        const bool ok = reportAnswered(st, r, describe(post));
        if (ok) {
            st.forget(post);
            st.failuresInARow = 0;
            st.signedInAgainForPosts = false;
        } else if (r.status == 401) {
            // The token lapsed or was revoked: the post waits for a new
            // sign-in, which this starts once; a second 401 after it
            // waits for the next sign-in of the game's own.
            st.keep(post);
            st.signInAgainOnce();
        } else if (answerComesLater(r)) {
            // A post that came from the store is still there, and keep() leaves it alone. It has
            // to be kept before the retry is set, as the retry reads the store.
            st.keep(post);
            st.tryAgainLater(r);
        } else {
            // Left in the store, a refused post would be the first one picked at each retry and
            // hold up those behind it.
            st.forget(post);
            st.debugLog(describe(post) + ": refused, not kept");
        }
        if (done) done(ok);
        if (ok) st.sendKeptPosts();  // the service answers again: what waited goes now
    });
}

// Works through a copy of the list, so changes that sendPost() makes to the store do not disturb
// the loop. During a pause it does nothing, and retryNow() takes over when the pause ends.
void GamesService::State::sendKeptPosts() {
    if (!activated || !signedIn || retryAt) return;
    for (KeptPost& post : keptPosts())
        if (std::find(postsSent.begin(), postsSent.end(), keyOf(post)) == postsSent.end())
            sendPost(std::move(post), nullptr);
}

// The flag is cleared when a post goes through, not when the sign-in succeeds. Without it, a
// service that accepts the sign-in but refuses the posts would cause an endless round of 401 and
// sign-in.
void GamesService::State::signInAgainOnce() {
    if (signedInAgainForPosts) return;
    signedInAgainForPosts = true;
    debugLog("the service refused the token: signing in again for the kept posts");
    signIn(nullptr);
}

// Failure 1 uses the first ceiling, failure 2 twice that, failure 3 four times, up to the cap. The
// loop stops at the cap, so a long outage cannot overflow the value.
double GamesService::State::backoffSeconds(int failures) {
    double ceiling = kRetryFirstSeconds;
    for (int i = 1; i < failures && ceiling < kRetryMaxSeconds; ++i) ceiling *= 2;
    ceiling = std::min(ceiling, kRetryMaxSeconds);
    const double share = static_cast<double>(retryRandom.next()) / 4294967296.0;  // [0, 1)
    // The wait falls in the upper half of the ceiling: with a ceiling of 8 s, a share of 0 gives 4
    // s and a share of 0.5 gives 6 s.
    return ceiling * (0.5 + 0.5 * share);
}

void GamesService::State::tryAgainLater(const ServiceReply& reply) {
    // The clamp bounds what the header can ask for, including the 1e18 that readRetryAfter()
    // returns for a number too large to hold. No header counts as 0.
    const double asked = reply.retryAfterSeconds ? std::clamp(*reply.retryAfterSeconds, 0.0, kMaxRetryAfterSeconds) : 0;
    if (retryAt) {
        // Posts sent together fail together: one try waits for them all,
        // later only if the service asks for longer.
        if (engine.time() + asked > *retryAt) retryAt = engine.time() + asked;
        return;
    }
    // Reached once per pause, so ten posts failing together raise the backoff by one step, not
    // ten.
    ++failuresInARow;
    // Whichever is longer wins: the jitter cannot bring the try forward of what the service asked
    // for.
    const double wait = std::max(backoffSeconds(failuresInARow), asked);
    retryAt = engine.time() + wait;
    debugLog("kept posts go again in " + secondsText(wait) + " s (try " + std::to_string(failuresInARow + 1) +
             (reply.retryAfterSeconds ? ", the service asked for " + secondsText(asked) + " s)" : ")"));
    // One chain of checks is enough: pollRetry() reads retryAt afresh each time, so moving the
    // time needs no second chain.
    if (retryPolling) return;
    retryPolling = true;
    engine.post([weak = selfRef] {
        if (auto s = weak.lock()) s->pollRetry();
    });
}

// Checks the clock and posts itself again until the try is due. The flag is cleared first, so a
// failure after retryNow() can start a new chain.
void GamesService::State::pollRetry() {
    retryPolling = false;
    if (!retryAt) return;
    // The small margin absorbs rounding in the summed times, which could otherwise cost one more
    // round.
    if (engine.time() + 1e-9 >= *retryAt) return retryNow();
    retryPolling = true;
    engine.post([weak = selfRef] {
        if (auto s = weak.lock()) s->pollRetry();
    });
}

void GamesService::State::retryNow() {
    // Has to come before sendPost(), which would keep the post instead of sending it while a retry
    // time is set.
    retryAt.reset();
    if (!activated || !signedIn) return;  // the next sign-in sends them
    for (KeptPost& post : keptPosts())
        if (std::find(postsSent.begin(), postsSent.end(), keyOf(post)) == postsSent.end()) {
            debugLog("trying the kept posts again");
            // One post tests the service. If it is accepted, its answer calls sendKeptPosts() for
            // the rest; if the service is still busy, just this one request was spent.
            return sendPost(std::move(post), nullptr);
        }
}

void GamesService::reportProgress(std::string achievement, double progress, std::function<void(bool)> done) {
    State& s = *state_;
    // Signed out, a progress is dropped (the caller starts a sign-in); once
    // sent, it is kept like a score when the service says "not now".
    if (!s.activated || !s.signedIn) return s.failLater(state_, std::move(done));
    // The service counts whole percent: a part of one is not reached yet.
    const auto percent = std::isfinite(progress)
                             ? static_cast<std::int64_t>(std::floor(std::clamp(progress, -1.0, 101.0)))
                             : std::int64_t{-1};
    // `score` carries the whole percent that is sent, `progress` the reported value for the log;
    // there is no replay.
    s.sendPost({KeptPost::Kind::Progress, std::move(achievement), percent, "", progress}, std::move(done));
}

// Logs the outcome and returns whether it was a 200. It also changes state: a 401 signs the player
// out here, before sendPost() looks at the status.
bool reportAnswered(GamesService::State& st, const ServiceReply& r, const std::string& what) {
    if (r.status == 401) st.signedIn = false;
    const bool ok = r.status == 200;
    // Without a status the connection's own error text is the reason; a service's "error" string
    // is added behind it, as in "status 422: bad replay".
    std::string why = r.status ? "status " + std::to_string(r.status) : r.error;
    const json& j = r.body;
    if (j.is_object() && j.contains("error") && j["error"].is_string()) why += ": " + j["error"].get<std::string>();
    st.debugLog(what + (ok ? ": ok" : ": failed (" + why + ")"));
    return ok;
}

}  // namespace online
