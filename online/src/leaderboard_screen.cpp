// The games service's leaderboard screen: the top ten, then the player's own
// rank and the entries around it.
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

// The list under `key` of an answer; none when the answer or the value is
// of another type.
json listOf(const json& answer, const char* key) {
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_array()) return json::array();
    return answer[key];
}

}  // namespace

void GamesService::showLeaderboardUI() {
    State& s = *state_;
    if (!s.activated) return;
    ServiceScreen* screen = s.openScreen("GamesServiceLeaderboard");
    if (!screen) return;
    const std::string board = s.shownBoard();
    // The board by its title; an untitled one is simply the leaderboard.
    const auto named = s.words.boards.find(board);
    const std::string title = named != s.words.boards.end() ? named->second : "Leaderboard";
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
        const json& top = *pending->top;
        if (top.is_null()) {
            lines.push_back("The leaderboard is out of reach");
        } else {
            const json entries = listOf(top, "entries");
            for (const json& e : entries) {
                if (lines.size() == kTopRows) break;
                if (!e.is_object()) continue;
                lines.push_back(entryLine(e, st.player));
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
                if (e.is_object()) lines.push_back(entryLine(e, st.player));
        }
        view->show(title, lines);
    };
    auto take = [](std::optional<json>& slot, const ServiceReply& r) {
        slot = r.status == 200 && r.body.is_object() ? r.body : json();
    };
    auto askAround = [self = state_, pending, fill, take, board](State& st) {
        st.send(self, service::call::around(st.token(), board, kAroundRows),
                [pending, fill, take](State& st2, ServiceReply r) {
                    take(pending->around, r);
                    fill(st2);
                });
    };
    pending->wantAround = s.signedIn || !s.signInWaiting.empty();
    s.send(state_, service::call::top(board, static_cast<int>(kTopRows)),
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

}  // namespace online
