// The games service's achievements screen: each with its progress.
#include <cstdio>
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
    s.send(state_, service::call::achievements(s.token()), [target](State&, ServiceReply r) {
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

}  // namespace online
