// The games service's screens on screen: the root component of the templates
// "GamesServiceLeaderboard" and "GamesServiceAchievements". The service
// writes a title and one line per row; the close button calls Close, which
// removes the screen. A row may have a button of its own beside it ("Watch"
// on the leaderboard's rows that have a replay), shown only while the
// service gives it something to do; `message` tells how such a press went.
// Main thread only.
#pragma once

#include <functional>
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
    std::vector<engine::ObjectRef> rowButtons;  // Button objects beside the rows, in the same order (may be fewer)
    engine::ObjectRef message;                  // Text, under the rows

    void Close();
    // Writes the title and the rows; rows beyond `lines` are emptied, and
    // every row button is hidden.
    void show(const std::string& heading, const std::vector<std::string>& lines);
    // Shows the button beside each row that has an action and hides the
    // others; a press runs the row's action.
    void setRowActions(const std::vector<std::function<void()>>& actions);
    // The line under the rows (empty: none).
    void say(const std::string& text);
    static void registerClass(engine::Registry& registry);
};

}  // namespace online
