#include "online/games_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/net/http_client.h"
#include "online/service_connection.h"
#include "online/service_screen.h"
#include "engine/ui/widgets.h"

namespace engine {

namespace {

using nlohmann::json;

constexpr std::size_t kTopRows = 10;
// When the game sees the service's answers in headless runs (see core/answers.h).
constexpr double kAnswerSeconds = 0.1;
constexpr int kAroundRows = 5;

std::string entryLine(const json& e, const json& me) {
    auto text = [&](const char* key) -> std::string {
        if (!e.contains(key)) return "";
        const json& v = e[key];
        return v.is_string() ? v.get<std::string>() : v.dump();
    };
    std::string name = text("name");
    if (name.empty()) name = "Player " + text("player");
    const bool mine = !me.is_null() && e.contains("player") && e["player"] == me;
    return (mine ? "> " : "") + text("rank") + ". " + name + "  " + text("score");
}

}  // namespace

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
    json player;                                           // the signed-in player's id
    std::vector<std::function<void(bool)>> signInWaiting;  // one sign-in in flight at a time
    ObjectRef screen;

    void debugLog(const std::string& text) {
        if (debug) engine.trace().log("GamesService: " + text);
    }

    std::string token() const { return connection ? engine.settings().getString(connection->tokenKey(), "") : ""; }

    // Makes a call of the connection; `done` runs on the main thread while
    // the service lives.
    template <class Call>
    void send(const std::shared_ptr<State>& self, Call call, std::function<void(State&, ServiceReply)> done) {
        std::weak_ptr<State> weak = self;
        Engine* e = &engine;
        ServiceDone handOver = [weak, e, ticket = engine.expectAnswer(kAnswerSeconds),
                                done = std::move(done)](ServiceReply reply) mutable {
            if (weak.expired()) return;
            DeliveryScope scope(ticket);
            e->post([weak, done = std::move(done), reply = std::move(reply)]() mutable {
                if (auto s = weak.lock()) done(*s, std::move(reply));
            });
        };
        if (!connection) return handOver(ServiceReply{0, nullptr, "no service configured"});
        call(*connection, std::move(handOver));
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
        st.send(
            self, [](ServiceConnection& c, ServiceDone d) { c.createPlayer(std::move(d)); },
            [](State& st2, ServiceReply r) {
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
    s.send(
        state_, [token](ServiceConnection& c, ServiceDone d) { c.me(token, std::move(d)); },
        [createAccount](State& st, ServiceReply r) {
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
    s.send(
        state_,
        [token = s.token(), leaderboard, score](ServiceConnection& c, ServiceDone d) {
            c.submitScore(token, leaderboard, score, std::move(d));
        },
        State::reportDone(std::move(done), what));
}

void GamesService::reportProgress(std::string achievement, double progress, std::function<void(bool)> done) {
    State& s = *state_;
    if (!s.activated || !s.signedIn) return s.failLater(state_, std::move(done));
    const std::string what = "progress " + json(progress).dump() + " of '" + achievement + "'";
    // The service counts whole percent: a part of one is not reached yet.
    const auto percent = std::isfinite(progress)
                             ? static_cast<std::int64_t>(std::floor(std::clamp(progress, -1.0, 101.0)))
                             : std::int64_t{-1};
    s.send(
        state_,
        [token = s.token(), achievement, percent](ServiceConnection& c, ServiceDone d) {
            c.setProgress(token, achievement, percent, std::move(d));
        },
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

void GamesService::showLeaderboardUI() {
    State& s = *state_;
    if (!s.activated) return;
    ServiceScreen* screen = s.openScreen("GamesServiceLeaderboard");
    if (!screen) return;
    const std::string board = s.defaultBoard;
    screen->show(board, {"Loading..."});
    // Two answers fill one screen: the top ten, then the player's surroundings.
    struct Pending {
        std::optional<json> top, around;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    const ObjectRef target = s.screen;
    auto fill = [pending, target, board](State& st) {
        if (!pending->top || (!pending->around && st.signedIn) || pending->done) return;
        pending->done = true;
        GameObject* o = target.get();
        ServiceScreen* view = o ? o->getComponent<ServiceScreen>() : nullptr;
        if (!view) return;  // closed, or the scene went away
        std::vector<std::string> lines;
        const json& top = *pending->top;
        if (top.is_null()) {
            lines.push_back("The leaderboard is out of reach");
        } else {
            const json entries = top.value("entries", json::array());
            for (const json& e : entries) {
                if (lines.size() == kTopRows) break;
                lines.push_back(entryLine(e, st.player));
            }
            if (lines.empty()) lines.push_back("No scores yet");
        }
        lines.push_back("");
        const json around = pending->around.value_or(json());
        const json aroundEntries = around.is_object() ? around.value("entries", json::array()) : json::array();
        const json* mine = nullptr;
        for (const json& e : aroundEntries)
            if (e.is_object() && e.contains("player") && e["player"] == st.player) mine = &e;
        if (!st.signedIn) {
            lines.push_back("Sign in to see your rank");
        } else if (!mine) {
            lines.push_back("You have no score here yet");
        } else {
            lines.push_back("You: rank " + mine->value("rank", json(0)).dump() + " of " +
                            around.value("total", json(0)).dump() + ", best " + mine->value("score", json(0)).dump());
            for (const json& e : aroundEntries) lines.push_back(entryLine(e, st.player));
        }
        view->show(board, lines);
    };
    auto take = [](std::optional<json>& slot, const ServiceReply& r) {
        slot = r.status == 200 && r.body.is_object() ? r.body : json();
    };
    s.send(
        state_,
        [board](ServiceConnection& c, ServiceDone d) { c.top(board, static_cast<int>(kTopRows), std::move(d)); },
        [pending, fill, take](State& st, ServiceReply r) {
            take(pending->top, r);
            fill(st);
        });
    if (s.signedIn)
        s.send(
            state_,
            [token = s.token(), board](ServiceConnection& c, ServiceDone d) {
                c.around(token, board, kAroundRows, std::move(d));
            },
            [pending, fill, take](State& st, ServiceReply r) {
                take(pending->around, r);
                fill(st);
            });
}

void GamesService::showAchievementsUI() {
    State& s = *state_;
    if (!s.activated) return;
    ServiceScreen* screen = s.openScreen("GamesServiceAchievements");
    if (!screen) return;
    screen->show("Achievements", {"Loading..."});
    if (!s.signedIn) {
        screen->show("Achievements", {"Sign in to see your achievements"});
        return;
    }
    const ObjectRef target = s.screen;
    s.send(
        state_, [token = s.token()](ServiceConnection& c, ServiceDone d) { c.achievements(token, std::move(d)); },
        [target](State&, ServiceReply r) {
            GameObject* o = target.get();
            ServiceScreen* view = o ? o->getComponent<ServiceScreen>() : nullptr;
            if (!view) return;
            const json& j = r.body;
            std::vector<std::string> lines;
            if (r.status != 200 || j.is_null()) {
                lines.push_back("Achievements are out of reach");
            } else {
                const json list = j.is_array() ? j : j.value("achievements", json::array());
                for (const json& a : list) {
                    if (!a.is_object()) continue;
                    const json id = a.contains("id") ? a["id"] : a.value("achievement", json(""));
                    const double progress =
                        a.contains("progress") && a["progress"].is_number() ? a["progress"].get<double>() : 0;
                    const bool unlocked = a.value("unlocked", false);
                    char percent[32];
                    std::snprintf(percent, sizeof percent, "%.0f%%", progress);
                    lines.push_back((id.is_string() ? id.get<std::string>() : id.dump()) + "  " + percent +
                                    (unlocked ? "  unlocked" : ""));
                }
                if (lines.empty()) lines.push_back("No achievements yet");
            }
            view->show("Achievements", lines);
        });
}

// ---- the screen ----

void ServiceScreen::Close() { world().destroy(gameObject()); }

void ServiceScreen::show(const std::string& heading, const std::vector<std::string>& lines) {
    auto write = [](const ObjectRef& ref, const std::string& text) {
        if (GameObject* o = ref.get())
            if (auto* t = o->getComponent<Text>()) t->text = text;
    };
    write(title, heading);
    for (std::size_t i = 0; i < rows.size(); ++i) write(rows[i], i < lines.size() ? lines[i] : "");
}

void ServiceScreen::registerClass(Registry& registry) {
    registry.add<ServiceScreen>("ServiceScreen")
        .field("title", &ServiceScreen::title)
        .field("rows", &ServiceScreen::rows)
        .op("Close", &ServiceScreen::Close);
}

}  // namespace engine
