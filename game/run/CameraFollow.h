// Keeps the camera a fixed distance behind the figure along z, easing forward
// and never moving back, sideways or up and down.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {
class Registry;
}

class CameraFollow : public engine::Component {
public:
    // Share of the remaining distance covered per second of frame time (clamped to all of it).
    float smooth = 5;
    // World units along z that the camera keeps behind the figure.
    float offset = 15;

    void start() override;
    void update() override;
    // Stops following: a watched loss frames where it went wrong (ReplayWatch).
    void hold() { held = true; }

    static void registerClass(engine::Registry& registry);

private:
    engine::ObjectRef player;  // the figure's object, found at start-up
    bool held = false;
};
