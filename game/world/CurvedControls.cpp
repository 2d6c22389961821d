#include "world/CurvedControls.h"

#include <algorithm>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"

float CurvedControls::drawSpawnTime() { return static_cast<float>(world().random().range(1, 10)); }

engine::Vec2 CurvedControls::drawOffset() {
    engine::Random& random = world().random();
    const auto x = static_cast<float>(random.range(-20, 20));  // x is drawn before y
    const auto y = static_cast<float>(random.range(-50, 50));
    return {x, y};
}

void CurvedControls::writeOffset(engine::Material& m) { m.setVector("_QOffset", {Offset.x, Offset.y, 0, 0}); }

void CurvedControls::onEnable() {
    time = 0;
    spawnTime = drawSpawnTime();
    SetOffset();
}

void CurvedControls::SetOffset() {
    time = 0;
    ActualOffset = drawOffset();
    // The drawn start point is not shown: the materials keep the offset until
    // the next frame step moves them to the target.
    SetCurvedWorld();
}

void CurvedControls::SetCurvedWorld() {
    for (engine::Material* m : Mats)
        if (m) writeOffset(*m);
}

void CurvedControls::update() {
    time += world().deltaTime();
    for (engine::Material* m : Mats) {
        // The way from the start point to the target, taken at its end.
        Offset = ActualOffset + (NewOffset - ActualOffset);
        if (m) writeOffset(*m);
    }
    if (spawnTime <= time) {
        world().trace().log("Yesss");
        NewRandomOffset();
        spawnTime = drawSpawnTime();
    }
}

void CurvedControls::NewRandomOffset() {
    time = 0;  // what the frame had beyond spawnTime is dropped
    newOffset = true;
    NewOffset = drawOffset();
}

void CurvedControls::SetRandomTime() { spawnTime = drawSpawnTime(); }

void CurvedControls::PlayCurvedWorld() {
    world().trace().log("Curve");
    const float f = std::clamp(spawnTime, 0.0f, 1.0f);
    for (engine::Material* m : Mats) {
        Offset = ActualOffset + (NewOffset - ActualOffset) * f;
        if (m) writeOffset(*m);
    }
}

void CurvedControls::registerClass(engine::Registry& registry) {
    registry.add<CurvedControls>("CurvedControls")
        .field("Offset", &CurvedControls::Offset)
        .field("NewOffset", &CurvedControls::NewOffset)
        .field("ActualOffset", &CurvedControls::ActualOffset)
        .field("Mats", &CurvedControls::Mats)
        .field("spawnTime", &CurvedControls::spawnTime)
        .field("newOffset", &CurvedControls::newOffset)
        .op("SetCurvedWorld", &CurvedControls::SetCurvedWorld)
        .op("SetRandomTime", &CurvedControls::SetRandomTime)
        .op("PlayCurvedWorld", &CurvedControls::PlayCurvedWorld);
}
