// The wandering bend of the world: the offset glides in a straight line from
// one random target to the next, one glide every `speed` seconds of game
// time, and is written each frame into the "_QOffset" vector of every listed
// material (x and y carry the offset, z and w stay 0). `isDead` freezes it
// where it is; "SetVector" puts it somewhere at once.
#pragma once

#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

class CurveController : public engine::Component {
public:
    float speed = 2;             // seconds per glide; greater than 0
    engine::Vec2 randomRangeX;   // (first bound, second bound) of a target's x, both inclusive
    engine::Vec2 randomRangeY;   // the same for y
    std::vector<engine::Material*> mat;
    bool isDead = false;         // while set the bend holds still and the glide's clock stops
    engine::Vec2 curOffset;      // what the materials show now
    engine::Vec2 randOffset;     // target of the current glide

    void start() override;
    void update() override;
    // Puts the bend at `vec` now and logs it as "(x, y)"; the glide itself is
    // left as it was, so it takes over again on the next frame unless frozen.
    void SetVector(engine::Vec2 vec);

    static void registerClass(engine::Registry& registry);

private:
    void GetRandomVector(engine::Vec2& vec);
    void write(engine::Vec2 offset);

    engine::Vec2 oldOffset;  // start point of the current glide
    float timer = 0;         // game time spent in the current glide, seconds
};

// "(1.50, -2.00)": two decimals and a point, whatever the process's locale.
std::string formatOffset(engine::Vec2 vec);
