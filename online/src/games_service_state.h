// Inner state of the games service, shared by its operations and their
// answers (which hold it weakly). Private to the games service.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/random.h"
#include "engine/runtime/engine.h"
#include "online/games_service.h"
#include "online/service_connection.h"
#include "online/service_screen.h"

namespace online {

using engine::DeliveryScope;
using engine::Engine;
using engine::GameObject;
using engine::ObjectRef;
using engine::Result;
using engine::Template;
using engine::Vec3;

// When the game sees the service's answers in headless runs (see core/answers.h).
inline constexpr double kGamesServiceAnswerSeconds = 0.1;

// A report's answer: success only for 200; 401 means the sign-in is gone.
bool reportAnswered(GamesService::State& st, const ServiceReply& r, const std::string& what);

// A post kept for later: a score and the replay that reaches it, or an
// achievement's progress.
struct KeptPost {
    enum class Kind { Board, Daily, Progress };
    Kind kind = Kind::Board;
    std::string where;       // the board, the daily run's date, or the achievement
    std::int64_t score = 0;  // the score, or the progress in whole percent
    std::string replay;      // the bytes (scores only)
    double progress = 0;     // the progress as reported (for the log)
};

struct GamesService::State {
    State(Engine& e, ServiceConnection* c, std::string board)
        : engine(e), connection(c), defaultBoard(std::move(board)) {}

    Engine& engine;
    ServiceConnection* connection;
    const std::string defaultBoard;  // the board the leaderboard screen shows when no other is named
    std::string shownBoardSetting;   // the stored setting naming the board scores go to
    ScreenWords words;
    bool debug = false;
    bool activated = false;
    bool signedIn = false;
    nlohmann::json player;                                 // the signed-in player's id
    std::vector<std::function<void(bool)>> signInWaiting;  // one sign-in in flight at a time
    ObjectRef screen;
    GamesService::ReplayPlayer replayPlayer;  // plays a fetched replay in the game
    std::weak_ptr<State> selfRef;        // this state, for the posts sent after a sign-in
    std::vector<std::string> postsSent;  // kept posts on their way (by keyOf), sent once at a time

    // The next try of the kept posts after an answer that said "not now":
    // a backoff on the engine's clock, so headless runs repeat. While one
    // waits, new posts are kept for it; when it is due the oldest kept post
    // goes alone, and the others follow once it went through.
    engine::Random retryRandom;          // the backoff's jitter; never the run's generator
    int failuresInARow = 0;              // "not now" answers since the last post that went through
    std::optional<double> retryAt;       // engine time of the next try
    bool retryPolling = false;           // a check of retryAt is posted for the next frame
    bool signedInAgainForPosts = false;  // the one sign-in of its own after a 401, until a post goes through

    // After a 401: a sign-in of its own, once until a post goes through
    // (the service makes a new player when it no longer knows the token).
    void signInAgainOnce();
    // After an answer that says "not now": the next try, `reply`'s Retry-After honoured.
    void tryAgainLater(const ServiceReply& reply);
    // The wait before try `failures` + 1: jittered, doubling, capped.
    double backoffSeconds(int failures);
    void pollRetry();
    // The oldest kept post, now (the retry is due).
    void retryNow();

    // Posts kept for later, in the stored settings (they outlive the process).
    std::vector<KeptPost> keptPosts() const;
    void setKeptPosts(const std::vector<KeptPost>& posts);
    void keep(const KeptPost& post);
    void forget(const KeptPost& post);
    // Sends `post` now when signed in, else keeps it; `done` may be empty.
    void sendPost(KeptPost post, std::function<void(bool)> done);
    // Signs the player in (a new player when the service knows no stored token).
    void signIn(std::function<void(bool)> done);
    // Sends every kept post not already on its way.
    void sendKeptPosts();

    void debugLog(const std::string& text) {
        if (debug) engine.trace().log("GamesService: " + text);
    }

    // The board the leaderboard screen shows: the one the game reports to.
    std::string shownBoard() const {
        if (!shownBoardSetting.empty()) {
            std::string named = engine.settings().getString(shownBoardSetting, "");
            if (!named.empty()) return named;
        }
        return defaultBoard;
    }

    // The stored token; one that could not be sent (kept by an older game)
    // counts as none, so the player gets a new account.
    std::string token() const {
        if (!connection) return "";
        std::string t = engine.settings().getString(connection->tokenKey(), "");
        return isUsableToken(t) ? t : "";
    }

    // Makes a call of the connection; `done` runs on the main thread while
    // the service lives.
    void send(const std::shared_ptr<State>& self, service::Request call,
              std::function<void(State&, ServiceReply)> done) {
        std::weak_ptr<State> weak = self;
        Engine* e = &engine;
        ServiceDone handOver = [weak, e, ticket = engine.expectAnswer(kGamesServiceAnswerSeconds),
                                done = std::move(done)](ServiceReply reply) mutable {
            if (weak.expired()) return;
            DeliveryScope scope(ticket);
            e->post([weak, done = std::move(done), reply = std::move(reply)]() mutable {
                auto s = weak.lock();
                if (!s) return;
                // The readers check every type; should one still meet an
                // answer it cannot read, that is a failure in the log, never
                // the end of the game.
                try {
                    done(*s, std::move(reply));
                } catch (const std::exception& error) {
                    s->engine.trace().error(std::string("GamesService: an answer that cannot be read: ") +
                                            error.what());
                }
            });
        };
        if (!connection) return handOver(ServiceReply{0, nullptr, "no service configured"});
        connection->send(std::move(call), std::move(handOver));
    }

    // A request that cannot go out fails all the same: later, on the main thread.
    void failLater(const std::shared_ptr<State>& self, std::function<void(bool)> done) {
        engine.post([weak = std::weak_ptr<State>(self), done = std::move(done)] {
            if (weak.lock() && done) done(false);
        });
    }

    void finishSignIn(bool ok) {
        signedIn = ok;
        auto waiting = std::move(signInWaiting);
        signInWaiting.clear();
        for (auto& done : waiting)
            if (done) done(ok);
        if (ok) sendKeptPosts();
    }

    ServiceScreen* openScreen(const char* templateName) {
        if (!engine.hasScene()) return nullptr;
        if (GameObject* old = screen.get()) engine.destroy(*old);
        Result<const Template*> tpl = engine.assets().findTemplate(templateName);
        if (!tpl) {
            engine.trace().error("GamesService: " + tpl.error());
            return nullptr;
        }
        GameObject* root = engine.instantiate(**tpl, Vec3{});
        screen = root->ref();
        return root->getComponent<ServiceScreen>();
    }
};

}  // namespace online
