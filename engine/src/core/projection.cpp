#include "engine/core/projection.h"

#include <cmath>

namespace engine {

float PerspectiveView::halfHeightSlope() const { return std::tan(verticalFieldOfView * 0.5f * kDegToRad); }

ViewPoint projectToView(const PerspectiveView& view, Vec3 world) {
    const Vec3 rel = world - view.position;
    ViewPoint p;
    p.depth = Vec3::dot(rel, view.forward());
    // Behind the camera the division would mirror the point into the view;
    // keep the sign of the side it lies on instead.
    const float d = std::fabs(p.depth) > 1e-6f ? std::fabs(p.depth) : 1e-6f;
    const float halfHeight = d * view.halfHeightSlope();
    p.x = Vec3::dot(rel, view.right()) / (halfHeight * view.aspect);
    p.y = Vec3::dot(rel, view.up()) / halfHeight;
    return p;
}

}  // namespace engine
