#include "run/CameraFrame.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/render/camera.h"
#include "run/PlayerController.h"

namespace {

// Below this height the figure has left the path and falls to the finish
// volume: the camera lets it go.
constexpr float kFallingBelow = -0.5f;

using Points = std::array<engine::Vec3, 5>;

// A world point in view units: x from -1 (left edge) to 1 (right edge), y from
// -1 (bottom) to 1 (top); nothing behind the camera.
std::optional<engine::Vec2> viewUnits(const engine::View& v, engine::Vec3 p) {
    const auto s = v.toScreen(p, 2, 2);
    if (!s) return std::nullopt;
    return engine::Vec2{s->x - 1, 1 - s->y};
}

// Every point in front of the camera and at `edge` (a view y, negative) or above.
bool aboveBottom(const engine::View& v, const Points& points, float edge) {
    for (const engine::Vec3& p : points) {
        const auto q = viewUnits(v, p);
        if (!q || q->y < edge) return false;
    }
    return true;
}

// How far back (along world -z) the camera must go so that every point lies
// at `edge` or above: 0 when they do. Moving back raises every point in the
// view of a camera that looks down the path, so the answer is found by halving.
float backwardShift(const engine::Camera& camera, const engine::View& now, const Points& points, float edge,
                    float aspect) {
    if (aboveBottom(now, points, edge)) return 0;
    const engine::Mat3 rotation = camera.gameObject().worldRotation();
    const auto viewAt = [&](float back) {
        return engine::makeView(camera, now.eye - engine::Vec3{0, 0, back}, rotation, aspect);
    };
    float low = 0, high = 1;
    while (!aboveBottom(viewAt(high), points, edge)) {
        low = high;
        high *= 2;
        if (high > 4096) return 0;  // a camera that does not look down the path: nothing to gain
    }
    for (int i = 0; i < 24; ++i) {
        const float mid = (low + high) / 2;
        (aboveBottom(viewAt(mid), points, edge) ? high : low) = mid;
    }
    return high;
}

// How far the camera must move along its right axis so that every point lies
// within `edge` of the centre across (0 when they do). Across is linear in the
// sideways move at a point's depth; points beyond both edges cannot both be
// helped, and the one further out wins.
float sidewaysShift(const engine::View& v, engine::Vec3 right, const Points& points, float edge) {
    float shift = 0;
    for (const engine::Vec3& p : points) {
        const auto q = viewUnits(v, p), moved = viewUnits(v, p - right);
        if (!q || !moved) continue;
        const float perUnit = q->x - moved->x;  // view units per world unit of camera move
        if (!(perUnit > 1e-6f)) continue;
        if (q->x > edge) shift = std::max(shift, (q->x - edge) / perUnit);
        if (q->x < -edge) shift = std::min(shift, (q->x + edge) / perUnit);
    }
    return shift;
}

}  // namespace

void CameraFrame::start() {
    if (auto* controller = world().scene().findFirst<PlayerController>()) player = controller->gameObject().ref();
}

float CameraFrame::viewAspect() const {
    const engine::SurfaceSize shown = world().get<engine::PlatformBackend>().surfaceSize();
    return shown.width > 0 && shown.height > 0 ? static_cast<float>(shown.width) / static_cast<float>(shown.height)
                                               : aspect;
}

std::optional<engine::View> CameraFrame::view() const {
    const auto* camera = gameObject().getComponent<engine::Camera>();
    if (!camera) return std::nullopt;
    return engine::makeView(*camera, viewAspect());
}

void CameraFrame::update() {
    const engine::GameObject* figure = player.get();
    const auto* camera = gameObject().getComponent<engine::Camera>();
    if (!figure || !camera || !figure->activeInHierarchy()) return;
    const engine::Vec3 f = figure->position();
    if (f.y < kFallingBelow) return;
    // The figure and the corners of a tile around it.
    const Points points{f, f + engine::Vec3{tileReach, 0, 0}, f - engine::Vec3{tileReach, 0, 0},
                        f + engine::Vec3{0, 0, tileReach}, f - engine::Vec3{0, 0, tileReach}};
    const float ease = std::clamp(smooth * world().deltaTime(), 0.0f, 1.0f);
    const float hard = 1 - margin, shape = viewAspect();
    const engine::Mat3 rotation = gameObject().worldRotation();
    const engine::Vec3 right = rotation * engine::Vec3{1, 0, 0};
    engine::Vec3 at = gameObject().position();
    const auto viewAt = [&] { return engine::makeView(*camera, at, rotation, shape); };

    // Back first: a camera further back also sees further to the sides. The
    // eased part of the way, then whatever the margin still asks for at once.
    at.z -= backwardShift(*camera, viewAt(), points, -frame, shape) * ease;
    at.z -= backwardShift(*camera, viewAt(), points, -hard, shape);
    at = at + right * (sidewaysShift(viewAt(), right, points, frame) * ease);
    at = at + right * sidewaysShift(viewAt(), right, points, hard);

    if (!(at == gameObject().position())) gameObject().setPosition(at);
}

void CameraFrame::registerClass(engine::Registry& registry) {
    registry.add<CameraFrame>("CameraFrame")
        .field("aspect", &CameraFrame::aspect)
        .field("frame", &CameraFrame::frame)
        .field("margin", &CameraFrame::margin)
        .field("smooth", &CameraFrame::smooth)
        .field("tileReach", &CameraFrame::tileReach);
}
