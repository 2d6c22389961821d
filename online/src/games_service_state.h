// Inner state of the games service, shared by its operations and their
// answers (which hold it weakly). Private to the games service.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/object.h"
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

// A score post and the replay that reaches it, as kept for later.
struct ScorePost {
    bool daily = false;  // to the daily board of `where` (a date), else to the board `where`
    std::string where;
    std::int64_t score = 0;
    std::string replay;  // the bytes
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

    // Posts kept for later, in the stored settings (they outlive the process).
    std::vector<ScorePost> keptPosts() const;
    void setKeptPosts(const std::vector<ScorePost>& posts);
    void keep(const ScorePost& post);
    void forget(const ScorePost& post);
    // Sends `post` now when signed in, else keeps it; `done` may be empty.
    void sendPost(ScorePost post, std::function<void(bool)> done);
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
                    s->engine.trace().error(std::string("GamesService: an answer that cannot be read: ") + error.what());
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

    // The completion of a report: success only for 200.
    static std::function<void(State&, ServiceReply)> reportDone(std::function<void(bool)> done, std::string what) {
        return [done = std::move(done), what = std::move(what)](State& st, ServiceReply r) {
            const bool ok = reportAnswered(st, r, what);
            if (done) done(ok);
        };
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
