// A label behaviour: at creation the text widget on the same object gets the
// platform's text. Desktop and web builds show the Android text; the iOS text
// is held for an iOS build. Later changes of the fields are not shown.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

class SetText : public engine::Component {
public:
    std::string iOSText = "Open Leaderboard";
    std::string AndroidText = "Open Leaderboard";
    void onCreate() override;
    static void registerClass(engine::Registry& registry);
};
