// The games service's protocol: the account (sign-in) and the reports.
#include "online/games_service.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "games_service_state.h"

namespace online {

using engine::Engine;

using nlohmann::json;

GamesService::GamesService(Engine& engine, ServiceConnection* connection, std::string defaultLeaderboard)
    : state_(std::make_shared<State>(engine, connection, std::move(defaultLeaderboard))) {
    if (connection) engine.settings().markSecret(connection->tokenKey());
}

GamesService::~GamesService() = default;

void GamesService::setDebugLogging(bool on) { state_->debug = on; }

void GamesService::activate() {
    state_->activated = true;
    state_->debugLog("activated, service " + (state_->connection ? state_->connection->describe() : "none"));
}

bool GamesService::active() const { return state_->activated; }

bool GamesService::isSignedIn() const { return state_->signedIn; }

void GamesService::signIn(std::function<void(bool)> done) {
    State& s = *state_;
    if (!s.activated) return s.failLater(state_, std::move(done));
    s.signInWaiting.push_back(std::move(done));
    if (s.signInWaiting.size() > 1) return;
    s.debugLog("signing in");

    auto createAccount = [self = state_](State& st) {
        st.send(self, service::call::createPlayer(), [](State& st2, ServiceReply r) {
            const json& j = r.body;
            if (r.status != 201 || !j.is_object() || !j.contains("token") || !j["token"].is_string() ||
                j["token"].get<std::string>().empty()) {
                st2.debugLog("sign-in failed: " + (r.status ? "status " + std::to_string(r.status) : r.error));
                return st2.finishSignIn(false);
            }
            st2.engine.settings().setSecret(st2.connection->tokenKey(), j["token"].get<std::string>());
            st2.player = j.value("player", json());
            st2.debugLog("signed in as a new player");
            st2.finishSignIn(true);
        });
    };
    const std::string token = s.token();
    if (token.empty()) return createAccount(s);
    s.send(state_, service::call::me(token), [createAccount](State& st, ServiceReply r) {
        if (r.status == 401) return createAccount(st);  // the account is gone: a new one
        const json& j = r.body;
        if (r.status != 200 || !j.is_object()) {
            st.debugLog("sign-in failed: " + (r.status ? "status " + std::to_string(r.status) : r.error));
            return st.finishSignIn(false);
        }
        st.player = j.value("player", json());
        st.debugLog("signed in");
        st.finishSignIn(true);
    });
}

void GamesService::reportScore(std::int64_t score, std::string leaderboard, std::function<void(bool)> done) {
    State& s = *state_;
    if (!s.activated || !s.signedIn) return s.failLater(state_, std::move(done));
    const std::string what = "score " + std::to_string(score) + " to '" + leaderboard + "'";
    s.send(state_, service::call::submitScore(s.token(), leaderboard, score), State::reportDone(std::move(done), what));
}

void GamesService::reportProgress(std::string achievement, double progress, std::function<void(bool)> done) {
    State& s = *state_;
    if (!s.activated || !s.signedIn) return s.failLater(state_, std::move(done));
    const std::string what = "progress " + json(progress).dump() + " of '" + achievement + "'";
    // The service counts whole percent: a part of one is not reached yet.
    const auto percent = std::isfinite(progress)
                             ? static_cast<std::int64_t>(std::floor(std::clamp(progress, -1.0, 101.0)))
                             : std::int64_t{-1};
    s.send(state_, service::call::setProgress(s.token(), achievement, percent),
           State::reportDone(std::move(done), what));
}

bool reportAnswered(GamesService::State& st, const ServiceReply& r, const std::string& what) {
    if (r.status == 401) st.signedIn = false;
    const bool ok = r.status == 200;
    std::string why = r.status ? "status " + std::to_string(r.status) : r.error;
    const json& j = r.body;
    if (j.is_object() && j.contains("error") && j["error"].is_string()) why += ": " + j["error"].get<std::string>();
    st.debugLog(what + (ok ? ": ok" : ": failed (" + why + ")"));
    return ok;
}

}  // namespace online
