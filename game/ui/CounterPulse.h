// Makes a HUD counter react when its number changes: the object's Layout
// swells by `grow` and settles back over `seconds`, so a pickup is seen to
// feed the counter it feeds. It watches the Text on its own object or, when
// `text` names one, that widget (a child label inside a backing).
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/component_ref.h"
#include "engine/core/math.h"
#include "engine/ui/widgets.h"

namespace engine {
class Registry;
class Layout;
}  // namespace engine

class CounterPulse : public engine::Component {
public:
    engine::Ref<engine::Text> text;  // the counter's text; its own Text when unset
    float grow = 0.3f;               // share of the size added at the peak
    float seconds = 0.35f;           // from the change back to the resting size

    void start() override;
    void update() override;

    static void registerClass(engine::Registry& registry);

private:
    engine::Text* watched();
    engine::Layout* layout_ = nullptr;
    engine::Vec2 rest_{};
    std::string last_;
    bool seen_ = false;     // the first text is where the counter starts, no change
    float left_ = 0;        // seconds of the pulse still to run
};
