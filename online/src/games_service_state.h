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

struct GamesService::State {
    State(Engine& e, ServiceConnection* c, std::string board)
        : engine(e), connection(c), defaultBoard(std::move(board)) {}

    Engine& engine;
    ServiceConnection* connection;
    const std::string defaultBoard;  // the board the leaderboard screen shows
    bool debug = false;
    bool activated = false;
    bool signedIn = false;
    nlohmann::json player;                                 // the signed-in player's id
    std::vector<std::function<void(bool)>> signInWaiting;  // one sign-in in flight at a time
    ObjectRef screen;

    void debugLog(const std::string& text) {
        if (debug) engine.trace().log("GamesService: " + text);
    }

    std::string token() const { return connection ? engine.settings().getString(connection->tokenKey(), "") : ""; }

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
                if (auto s = weak.lock()) done(*s, std::move(reply));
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
