#include "run/CameraFollow.h"

#include <algorithm>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "run/PlayerController.h"

void CameraFollow::start() {
    // The scene holds one figure; without it the camera simply stays put.
    if (auto* controller = world().scene().findFirst<PlayerController>()) player = controller->gameObject().ref();
}

void CameraFollow::update() {
    engine::GameObject* figure = player.get();
    if (!figure || held) return;
    const float p = figure->position().z;
    engine::Vec3 camera = gameObject().position();
    const float target = p - offset;
    if (!(target > camera.z)) return;  // strictly ahead only: the camera never moves back
    const float t = std::clamp(smooth * world().deltaTime(), 0.0f, 1.0f);
    camera.z = camera.z + (target - camera.z) * t;
    gameObject().setPosition(camera);
}

void CameraFollow::registerClass(engine::Registry& registry) {
    registry.add<CameraFollow>("CameraFollow")
        .field("smooth", &CameraFollow::smooth)
        .field("offset", &CameraFollow::offset);
}
