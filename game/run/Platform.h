// One tile of a path. It does nothing by itself: it answers the generator's
// and the figure's named messages by showing a child or by setting a trigger
// on the tile's animation controller. The removal animation ends by calling
// Destroy, the only way a tile leaves the scene.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

class Platform : public engine::Component {
public:
    // The point pickup; hidden in the template, shown by PointOn.
    engine::ObjectRef Point;
    // The marked-turn volume (tag "CorrectTurn"); hidden in the template,
    // shown by FirstPlatformOfPaths.
    engine::ObjectRef CorrectTurn;

    void FirstPlatformOfPaths();
    void PointOn();
    // Raises the wall one frame after the message: the tile receives it in
    // the step that created it.
    void WallOn();
    // From level 10 on, shows the hit at once; below that nothing happens.
    void HitWall();
    // Starts the removal animation `time` seconds from now.
    void Remove(float time);
    void Destroy();

private:
    void SetTriggerDelay1Frame(std::string trigger);
    void delayRemove(float time);
    void setTrigger(std::string_view trigger);
};
