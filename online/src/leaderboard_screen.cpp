// The games service's leaderboard screen: the top ten, then the player's own
// rank and the entries around it; rows reached by a kept replay offer "Watch".
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "games_service_state.h"

namespace online {

using engine::GameObject;
using engine::ObjectRef;

namespace {

using nlohmann::json;
using State = GamesService::State;

constexpr std::size_t kTopRows = 10;
constexpr int kAroundRows = 5;

// A player as the board shows them: by the name they chose, "You" for the
// player here, and a runner's number from the account for the unnamed.
std::string playerName(const json& e, bool mine) {
    if (const json name = e.value("name", json()); name.is_string() && !name.get<std::string>().empty())
        return name.get<std::string>();
    if (mine) return "You";
    const json id = e.value("player", json());
    std::string tail = id.is_string() ? id.get<std::string>() : id.dump();
    if (tail.size() > 4) tail = tail.substr(tail.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "Runner " + tail;
}

std::string entryLine(const json& e, const json& me) {
    auto text = [&](const char* key) -> std::string {
        if (!e.contains(key)) return "";
        const json& v = e[key];
        return v.is_string() ? v.get<std::string>() : v.dump();
    };
    const bool mine = !me.is_null() && e.contains("player") && e["player"] == me;
    return (mine ? "> " : "") + text("rank") + ". " + playerName(e, mine) + "  " + text("score");
}

// The replay of an entry: 32 hex digits, as the service makes its ids;
// anything else is no replay (an older service, a damaged answer).
std::string replayOf(const json& e) {
    const json id = e.value("replay", json());
    if (!id.is_string()) return "";
    const std::string text = id.get<std::string>();
    if (text.size() != 32) return "";
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
    return text;
}

// The list under `key` of an answer; none when the answer or the value is
// of another type.
json listOf(const json& answer, const char* key) {
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_array()) return json::array();
    return answer[key];
}

// What a screen and the log say of a replay that could not be watched.
void tellWatchFailed(State& st, const std::string& id, const std::string& why, const std::string& shown) {
    st.engine.trace().log("GamesService: replay" + (id.empty() ? "" : " " + id) + ": failed (" + why + ")");
    if (GameObject* o = st.screen.get())
        if (auto* view = o->getComponent<ServiceScreen>()) view->say(shown);
}

// Fetches the replay `id` and hands it to the game.
void watchFrom(const std::shared_ptr<State>& state, const std::string& id) {
    State& s = *state;
    if (replayOf(json{{"replay", id}}).empty())
        return tellWatchFailed(s, "", "not a replay id", "That is not a replay");
    if (!s.replayPlayer) return tellWatchFailed(s, id, "this game plays no replays", "Replays cannot be watched here");
    if (GameObject* o = s.screen.get())
        if (auto* view = o->getComponent<ServiceScreen>()) view->say("Loading the replay...");
    s.debugLog("replay " + id + ": fetching");
    s.send(state, service::call::replay(id), [id](State& st, ServiceReply r) {
        if (r.status != 200 || r.bytes.empty()) {
            std::string why = r.status ? "status " + std::to_string(r.status) : r.error;
            if (r.body.is_object() && r.body.contains("error") && r.body["error"].is_string())
                why += ": " + r.body["error"].get<std::string>();
            const std::string shown = r.status == 404 ? "That replay is no longer kept"
                                      : r.status == 0 ? "Replay out of reach, try later"
                                                      : "The replay could not be loaded";
            return tellWatchFailed(st, id, why, shown);
        }
        const std::string refused = st.replayPlayer(r.bytes);
        if (!refused.empty()) return tellWatchFailed(st, id, refused, refused);
        st.debugLog("replay " + id + ": watching");
    });
}

// The screen of one board: `top` asks for its top rows, `around` for the
// player's surroundings with the player's token.
void showBoard(const std::shared_ptr<GamesService::State>& state_, const std::string& title, service::Request topCall,
               std::function<service::Request(std::string token)> aroundCall) {
    State& s = *state_;
    ServiceScreen* screen = s.openScreen("GamesServiceLeaderboard");
    if (!screen) return;
    screen->show(title, {"Loading..."});
    // Two answers fill one screen: the top ten, then the player's surroundings.
    // The surroundings are asked for when signed in, or once a sign-in that
    // is under way has finished; the screen fills when every answer it waits
    // for is in.
    struct Pending {
        std::optional<json> top, around;
        bool wantAround = false;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    const ObjectRef target = s.screen;
    auto fill = [pending, target, title](State& st) {
        if (!pending->top || (pending->wantAround && !pending->around) || pending->done) return;
        pending->done = true;
        GameObject* o = target.get();
        ServiceScreen* view = o ? o->getComponent<ServiceScreen>() : nullptr;
        if (!view) return;  // closed, or the scene went away
        std::vector<std::string> lines;
        std::vector<std::function<void()>> actions;
        const std::weak_ptr<State> weak = st.selfRef;
        // A line for an entry, with "Watch" beside it when a replay reached it.
        auto entry = [&](const json& e) {
            lines.push_back(entryLine(e, st.player));
            actions.resize(lines.size());
            if (const std::string id = replayOf(e); !id.empty() && st.replayPlayer)
                actions.back() = [weak, id] {
                    if (auto self = weak.lock()) watchFrom(self, id);
                };
        };
        const json& top = *pending->top;
        if (top.is_null()) {
            lines.push_back("The leaderboard is out of reach");
        } else {
            const json entries = listOf(top, "entries");
            for (const json& e : entries) {
                if (lines.size() == kTopRows) break;
                if (!e.is_object()) continue;
                entry(e);
            }
            if (lines.empty()) lines.push_back("No scores yet");
        }
        lines.push_back("");
        const json around = pending->around.value_or(json());
        const json aroundEntries = listOf(around, "entries");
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
            for (const json& e : aroundEntries)
                if (e.is_object()) entry(e);
        }
        view->show(title, lines);
        view->setRowActions(actions);
    };
    auto take = [](std::optional<json>& slot, const ServiceReply& r) {
        slot = r.status == 200 && r.body.is_object() ? r.body : json();
    };
    auto askAround = [self = state_, pending, fill, take, aroundCall](State& st) {
        st.send(self, aroundCall(st.token()),
                [pending, fill, take](State& st2, ServiceReply r) {
                    take(pending->around, r);
                    fill(st2);
                });
    };
    pending->wantAround = s.signedIn || !s.signInWaiting.empty();
    s.send(state_, std::move(topCall),
           [pending, fill, take](State& st, ServiceReply r) {
               take(pending->top, r);
               fill(st);
           });
    if (s.signedIn) {
        askAround(s);
    } else if (!s.signInWaiting.empty()) {
        // Opened while the sign-in is still on its way (a tap on "Top" in the
        // first moments): the rank follows it, or the screen says to sign in.
        s.signInWaiting.push_back([weak = std::weak_ptr<State>(state_), pending, fill, askAround](bool ok) {
            auto st = weak.lock();
            if (!st) return;
            if (ok) return askAround(*st);
            pending->wantAround = false;
            fill(*st);
        });
    }
}

}  // namespace

void GamesService::setReplayPlayer(ReplayPlayer play) { state_->replayPlayer = std::move(play); }

void GamesService::watchReplay(const std::string& id) { watchFrom(state_, id); }

void GamesService::showLeaderboardUI() {
    if (!state_->activated) return;
    const std::string board = state_->shownBoard();
    // The board by its title; an untitled one is simply the leaderboard.
    const auto named = state_->words.boards.find(board);
    const std::string title = named != state_->words.boards.end() ? named->second : "Leaderboard";
    showBoard(state_, title, service::call::top(board, static_cast<int>(kTopRows)),
              [board](std::string token) { return service::call::around(std::move(token), board, kAroundRows); });
}

void GamesService::showDailyBoardUI(const std::string& date) {
    if (!state_->activated) return;
    showBoard(state_, "Daily run " + date, service::call::dailyTop(date, static_cast<int>(kTopRows)),
              [date](std::string token) { return service::call::dailyAround(std::move(token), date, kAroundRows); });
}

}  // namespace online
