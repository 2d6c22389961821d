// The jumping bend of the world: every few seconds of game time (a whole
// number from 1 to 9, drawn anew each time) it picks a new whole-number
// target and, from the next frame on, writes it into the "_QOffset" vector of
// every listed material. Logs "Yesss" at every new target.
#pragma once

#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

class CurvedControls : public engine::Component {
public:
    engine::Vec2 Offset;        // last offset written by the frame step or PlayCurvedWorld
    engine::Vec2 NewOffset;     // the current target
    engine::Vec2 ActualOffset;  // start point of the way to the target
    std::vector<engine::Material*> Mats;
    float spawnTime = 0;        // seconds from one target draw to the next; redrawn at every enable
    bool newOffset = false;     // set at the first draw and never cleared

    void onEnable() override;
    void update() override;

    // Writes `Offset` to the materials.
    void SetCurvedWorld();
    // Draws a new `spawnTime` and changes nothing else.
    void SetRandomTime();
    // Logs "Curve" and writes the offset part way to the target, the part
    // being `spawnTime` clamped to 0..1 (all the way once a time was drawn).
    void PlayCurvedWorld();

    static void registerClass(engine::Registry& registry);

private:
    void SetOffset();
    void NewRandomOffset();
    float drawSpawnTime();
    engine::Vec2 drawOffset();
    void writeOffset(engine::Material& m);

    float time = 0;  // game time since the enable step or the last draw, seconds
};
