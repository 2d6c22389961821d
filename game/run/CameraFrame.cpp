#include "run/CameraFrame.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/engine.h"
#include "run/PlayerController.h"

namespace {

// Below this height the figure has left the path and falls to the finish
// volume: the camera lets it go.
constexpr float kFallingBelow = -0.5f;

// How far the camera must move along world z (negative: back) so that the
// lowest point lies at `edge` (a view y, negative) or above; 0 when it does.
float backwardShift(const engine::PerspectiveView& v, const std::array<engine::Vec3, 5>& points, float edge) {
    const engine::Vec3 up = v.up(), forward = v.forward();
    const float slope = edge * v.halfHeightSlope();
    // Moving back by s adds s * up.z to a point's height over the view axis
    // and s * forward.z to its depth (world z is the camera's "back" here).
    const float gain = up.z - slope * forward.z;
    if (gain <= 1e-4f) return 0;  // a camera that does not look down the path: nothing to gain
    float most = 0;
    for (const engine::Vec3& p : points) {
        const engine::Vec3 rel = p - v.position;
        const float s = (slope * engine::Vec3::dot(rel, forward) - engine::Vec3::dot(rel, up)) / gain;
        most = std::max(most, s);
    }
    return -most;
}

// How far the camera must move along its right axis so that every point lies
// within `edge` of the centre across (0 when they do). Points on both sides
// beyond it cannot both be helped; the one further out wins.
float sidewaysShift(const engine::PerspectiveView& v, const std::array<engine::Vec3, 5>& points, float edge) {
    const engine::Vec3 right = v.right(), forward = v.forward();
    float shift = 0;
    for (const engine::Vec3& p : points) {
        const engine::Vec3 rel = p - v.position;
        const float halfWidth = std::max(engine::Vec3::dot(rel, forward), v.nearPlane) * v.halfHeightSlope() * v.aspect;
        const float across = engine::Vec3::dot(rel, right);
        if (across > edge * halfWidth) shift = std::max(shift, across - edge * halfWidth);
        if (across < -edge * halfWidth) shift = std::min(shift, across + edge * halfWidth);
    }
    return shift;
}

}  // namespace

void CameraFrame::start() {
    if (auto* controller = engine().scene().findFirst<PlayerController>()) player = controller->gameObject().ref();
}

engine::PerspectiveView CameraFrame::view() const {
    engine::PerspectiveView v;
    v.position = gameObject().position();
    v.rotation = gameObject().worldRotation();
    v.verticalFieldOfView = fieldOfView;
    const engine::SurfaceSize shown = engine().platform().surfaceSize();
    v.aspect = shown.width > 0 && shown.height > 0 ? static_cast<float>(shown.width) / static_cast<float>(shown.height)
                                                   : aspect;
    return v;
}

void CameraFrame::update() {
    const engine::GameObject* figure = player.get();
    if (!figure || !figure->activeInHierarchy()) return;
    const engine::Vec3 f = figure->position();
    if (f.y < kFallingBelow) return;
    // The figure and the corners of a tile around it.
    const std::array<engine::Vec3, 5> points{f, f + engine::Vec3{tileReach, 0, 0}, f - engine::Vec3{tileReach, 0, 0},
                                             f + engine::Vec3{0, 0, tileReach}, f - engine::Vec3{0, 0, tileReach}};
    const float ease = std::clamp(smooth * engine().deltaTime(), 0.0f, 1.0f);
    const float hard = 1 - margin;
    engine::PerspectiveView v = view();

    // Back first: a camera further back also sees further to the sides.
    float back = backwardShift(v, points, -frame) * ease;
    v.position.z += back;
    back = backwardShift(v, points, -hard);  // what the margin still asks for at once
    v.position.z += back;

    float side = sidewaysShift(v, points, frame) * ease;
    v.position = v.position + v.right() * side;
    side = sidewaysShift(v, points, hard);
    v.position = v.position + v.right() * side;

    if (!(v.position == gameObject().position())) gameObject().setPosition(v.position);
}

void CameraFrame::registerClass(engine::Registry& registry) {
    registry.add<CameraFrame>("CameraFrame")
        .field("fieldOfView", &CameraFrame::fieldOfView)
        .field("aspect", &CameraFrame::aspect)
        .field("frame", &CameraFrame::frame)
        .field("margin", &CameraFrame::margin)
        .field("smooth", &CameraFrame::smooth)
        .field("tileReach", &CameraFrame::tileReach);
}
