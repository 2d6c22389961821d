// The games service's achievements screen: each of the game's goals by
// name with what it asks, reached or locked, and how far along.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <nlohmann/json.hpp>
#include <vector>

#include "games_service_state.h"

namespace online {

using engine::GameObject;
using engine::ObjectRef;

using nlohmann::json;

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
    s.send(state_, service::call::achievements(s.token()), [target](State& st, ServiceReply r) {
        GameObject* o = target.get();
        ServiceScreen* view = o ? o->getComponent<ServiceScreen>() : nullptr;
        if (!view) return;
        const json& j = r.body;
        if (r.status != 200 || j.is_null()) return view->show("Achievements", {"Achievements are out of reach"});
        // Two lines each: the name and how far it is, then what it asks.
        // The game's goals come first, in their order, reached or not; then
        // any the service holds that the game has no words for.
        struct Progress {
            double percent = 0;
            bool unlocked = false;
            bool listed = false;
        };
        std::map<std::string, Progress> held;
        std::vector<std::string> order;
        const json list = j.is_array()    ? j
                          : j.is_object() && j.contains("achievements") && j["achievements"].is_array()
                              ? j["achievements"]
                              : json::array();
        for (const json& a : list) {
            if (!a.is_object()) continue;
            const json id = a.contains("id") ? a["id"] : a.value("achievement", json(""));
            const std::string key = id.is_string() ? id.get<std::string>() : id.dump();
            Progress& p = held[key];
            p.percent = a.contains("progress") && a["progress"].is_number() ? a["progress"].get<double>() : 0;
            p.unlocked = a.contains("unlocked") && a["unlocked"].is_boolean() && a["unlocked"].get<bool>();
            order.push_back(key);
        }
        const auto status = [](const Progress& p) -> std::string {
            if (p.unlocked) return "Unlocked";
            if (p.percent <= 0) return "Locked";
            char text[48];
            std::snprintf(text, sizeof text, "Locked, %.0f%% there", std::min(p.percent, 99.0));
            return text;
        };
        std::vector<std::string> lines;
        for (const ScreenWords::Goal& goal : st.words.achievements) {
            Progress& p = held[goal.id];
            p.listed = true;
            lines.push_back(goal.name + ": " + status(p));
            lines.push_back(goal.description);
        }
        for (const std::string& key : order) {
            Progress& p = held[key];
            if (p.listed) continue;
            p.listed = true;
            lines.push_back(key + ": " + status(p));
            lines.push_back("");
        }
        if (lines.empty()) lines.push_back("No achievements yet");
        view->show("Achievements", lines);
    });
}

}  // namespace online
