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

namespace engine {

class ServiceScreen : public Component {
public:
    ObjectRef title;              // Text
    std::vector<ObjectRef> rows;  // Text objects, top to bottom

    void Close();
    // Writes the title and the rows; rows beyond `lines` are emptied.
    void show(const std::string& heading, const std::vector<std::string>& lines);
    static void registerClass(Registry& registry);
};

}  // namespace engine
