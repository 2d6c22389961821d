// Keeps the figure and the tiles around it in view at any window shape. It
// sits on the camera, after CameraFollow and beside the camera's Camera, and
// leaves the camera alone while the figure's tile lies inside a generous frame
// around the view's centre, so that in ordinary play the camera does exactly
// what CameraFollow says. When the tile nears the frame's edge (the path runs
// far to the side, or a bounce sends the figure back behind the camera's spot)
// it eases the camera sideways or back; the tile never comes closer to an edge
// of the view than `margin`. It never moves the camera forward, up or down:
// that stays CameraFollow's.
#pragma once

#include <optional>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/view.h"

namespace engine {
class Registry;
}

class CameraFrame : public engine::Component {
public:
    // Width over height of the view when the platform shows none (headless);
    // a shown surface's own shape wins.
    float aspect = 9.0f / 16.0f;
    // Share of the half view (from the centre to an edge) that the tile may
    // reach before the camera eases after it.
    float frame = 0.6f;
    // Share of the half view that the tile always keeps from every edge.
    float margin = 0.15f;
    // Easing rate per second, as CameraFollow's: the share of the way to the
    // frame covered in one frame is smooth times the frame's duration.
    float smooth = 4;
    // World units around the figure kept in view: a tile's half diagonal.
    float tileReach = 2;

    void start() override;
    void update() override;

    // The view the camera's Camera shows now, at the shape it is shown in;
    // nothing without a Camera on this object.
    std::optional<engine::View> view() const;
    float viewAspect() const;

    static void registerClass(engine::Registry& registry);

private:
    engine::ObjectRef player;  // the figure's object, found at start-up
};
