// The games service's leaderboard screen: the top ten, then the player's own
// rank and the entries around it.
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
    s.send(state_, service::call::top(board, static_cast<int>(kTopRows)),
           [pending, fill, take](State& st, ServiceReply r) {
               take(pending->top, r);
               fill(st);
           });
    if (s.signedIn)
        s.send(state_, service::call::around(s.token(), board, kAroundRows),
               [pending, fill, take](State& st, ServiceReply r) {
                   take(pending->around, r);
                   fill(st);
               });
}

}  // namespace online
