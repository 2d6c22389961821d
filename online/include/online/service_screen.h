// The games service's screens on screen: the root component of the templates
// "GamesServiceLeaderboard" and "GamesServiceAchievements". The service
// writes a title and one line per row; the close button calls Close, which
// removes the screen. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace online {

class ServiceScreen : public engine::Component {
public:
    engine::ObjectRef title;              // Text
    std::vector<engine::ObjectRef> rows;  // Text objects, top to bottom

    void Close();
    // Writes the title and the rows; rows beyond `lines` are emptied.
    void show(const std::string& heading, const std::vector<std::string>& lines);
    static void registerClass(engine::Registry& registry);
};

}  // namespace online
