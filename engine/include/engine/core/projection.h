// Where the world lands in a perspective view, from a camera object's own
// data: its world position and rotation (it looks along its +z axis, +y up)
// and its vertical field of view. Pure maths, no drawing: the game keeps its
// figure framed with it, tests check framing with it, and a renderer builds
// its projection from the same numbers.
#pragma once

#include "engine/core/math.h"

namespace engine {

struct PerspectiveView {
    Vec3 position;
    Mat3 rotation;                   // world rotation of the camera object
    float verticalFieldOfView = 30;  // degrees, top edge to bottom edge
    float aspect = 9.0f / 16.0f;     // width over height of the view
    float nearPlane = 0.3f;          // world units in front of the camera

    Vec3 right() const { return rotation * Vec3{1, 0, 0}; }
    Vec3 up() const { return rotation * Vec3{0, 1, 0}; }
    Vec3 forward() const { return rotation * Vec3{0, 0, 1}; }
    // tan of half the vertical field of view.
    float halfHeightSlope() const;
};

// A world point as the view shows it: x from -1 (left edge) to 1 (right
// edge) and y from -1 (bottom) to 1 (top) for points in view; `depth` in
// world units along the view direction. Points with depth below the near
// plane are not in view whatever x and y say.
struct ViewPoint {
    float x = 0, y = 0;
    float depth = 0;
    bool inView(float nearPlane, float edge = 1) const {
        return depth >= nearPlane && x >= -edge && x <= edge && y >= -edge && y <= edge;
    }
};

ViewPoint projectToView(const PerspectiveView& view, Vec3 world);

}  // namespace engine
