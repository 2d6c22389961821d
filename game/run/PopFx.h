// The pop of a pickup: the effect object swells from its own size to `grow`
// times it and fades out over `seconds`, where the pickup was taken. Put
// beside an AutoDestroy of the same length on the effect's template.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
class Registry;
}

class PopFx : public engine::Component {
public:
    float grow = 2.2f;
    float seconds = 0.45f;

    void start() override;
    void update() override;

    static void registerClass(engine::Registry& registry);

private:
    engine::Vec3 startScale_{1, 1, 1};
    float startAlpha_ = 1;
    float age_ = 0;
};
