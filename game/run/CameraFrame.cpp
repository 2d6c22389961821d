#include "run/CameraFrame.h"

#include <algorithm>
#include <cmath>

#include "engine/core/field_codec.h"
#include "engine/render/camera.h"
#include "engine/runtime/engine.h"
#include "engine/ui/layout.h"
#include "run/CreatePlatform.h"
#include "run/PlayerController.h"

namespace {

// Below this height the figure has left the path and falls to the finish
// volume: the camera lets it go.
constexpr float kFallingBelow = -0.5f;
// From one tile's centre to the next along a path.
const float kTileStep = 2 * std::sqrt(2.0f);
// A point this close to a path's line (across it) lies on the path.
constexpr float kOnLine = 1.5f;

engine::Vec3 ground(engine::Vec3 v) { return {v.x, 0, v.z}; }

engine::Vec3 unit(engine::Vec3 v) {
    const float len = v.length();
    return len > 1e-6f ? v * (1 / len) : engine::Vec3{};
}

float sign(float v) { return v > 1e-4f ? 1.0f : v < -1e-4f ? -1.0f : 0.0f; }

// How far along `dir` (unit) from `origin` the point `p` lies, when it lies
// on that line and between `from` and `to` along it.
std::optional<float> along(engine::Vec3 p, engine::Vec3 origin, engine::Vec3 dir, float from, float to) {
    const engine::Vec3 d = ground(p - origin);
    const float a = engine::Vec3::dot(d, dir);
    if ((d - dir * a).length() > kOnLine || a < from || a > to) return std::nullopt;
    return a;
}

}  // namespace

void CameraFrame::start() {
    if (auto* controller = world().scene().findFirst<PlayerController>()) player = controller->gameObject().ref();
    if (!preview.empty())
        if (const engine::GameObject* spot = world().scene().findObject(preview)) previewSpot = spot->ref();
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

float CameraFrame::fieldOfViewFor(float shape) const {
    const float across = std::clamp(acrossFieldOfView, 1.0f, 170.0f) * engine::kDegToRad;
    const float tall = 2 * std::atan(std::tan(across / 2) / std::max(shape, 1e-3f)) / engine::kDegToRad;
    return std::clamp(std::max(fieldOfView, tall), 1.0f, std::max(maxFieldOfView, fieldOfView));
}

engine::Vec3 CameraFrame::heading() const {
    if (heading_.length() > 0.5f) return heading_;
    // Not moved yet: the way the newest path runs, or the first path's way.
    if (const CreatePlatform* generator = CreatePlatform::instance.get(); generator && generator->listPath.size() >= 2)
        if (const auto *a = generator->listPath[0].get(), *b = generator->listPath[1].get(); a && b)
            return unit(ground(b->position() - a->position()));
    return unit({-1, 0, 1});
}

engine::Vec3 CameraFrame::routeMiddle(engine::Vec3 at, engine::Vec3 towards) const {
    // The route as straight legs; the last one goes on as far as needed.
    struct Leg {
        engine::Vec3 dir;
        float length;
    };
    Leg legs[3];
    int count = 0;
    const CreatePlatform* generator = CreatePlatform::instance.get();
    const engine::GameObject *first = nullptr, *second = nullptr, *last = nullptr;
    if (generator && generator->listPath.size() >= 2) {
        first = generator->listPath.front().get();
        second = generator->listPath[1].get();
        last = generator->listPath.back().get();
    }
    if (first && second && last) {
        const engine::Vec3 u = unit(ground(second->position() - first->position()));
        const float end = engine::Vec3::dot(ground(last->position() - first->position()), u);
        const engine::Vec3 branch = first->position() - u * kTileStep;
        if (along(at, first->position(), u, -1.5f * kTileStep, end + kTileStep)) {
            // On the newest path: forward to its wall, then back.
            if (engine::Vec3::dot(towards, u) > 0) {
                legs[count++] = {towards, std::max(0.0f, engine::Vec3::dot(ground(last->position() - at), towards))};
                legs[count++] = {towards * -1.0f, 0};
            }
        } else if (const auto toBranch = along(branch, at, towards, 0, 1e9f)) {
            // Back along the last path to the newest one's branch, out along
            // it to its wall, and back.
            legs[count++] = {towards, *toBranch};
            legs[count++] = {u, end + kTileStep};
            legs[count++] = {u * -1.0f, 0};
        }
    }
    if (count == 0) legs[count++] = {towards, 0};

    engine::Vec3 lo = at, hi = at, p = at;
    float left = std::max(lead, 0.0f);
    for (int i = 0; i < count && left > 0; ++i) {
        const float step = i == count - 1 ? left : std::min(left, legs[i].length);
        p = p + legs[i].dir * step;
        left -= step;
        lo = {std::min(lo.x, p.x), at.y, std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), at.y, std::max(hi.z, p.z)};
    }
    return (lo + hi) * 0.5f;
}

float CameraFrame::distanceFor(float shape, float fov) {
    const Fit want{shape, fov, lead, tileReach, margin, 0};
    if (fit_.distance > 0 && fit_.shape == want.shape && fit_.fov == want.fov && fit_.lead == want.lead &&
        fit_.reach == want.reach && fit_.margin == want.margin)
        return fit_.distance;
    const auto* camera = gameObject().getComponent<engine::Camera>();
    const engine::Mat3 rotation = gameObject().worldRotation();
    const engine::Vec3 forward = unit(rotation * engine::Vec3{0, 0, 1});
    // A square around the look point holding every point of the route within
    // `lead` of the figure, and a tile around each.
    const float half = std::max(lead, 0.0f) / (2 * std::sqrt(2.0f)) + std::max(tileReach, 0.0f);
    const float edge = std::clamp(1 - margin, 0.05f, 1.0f);
    const auto fits = [&](float distance) {
        const engine::View v = engine::makeView(*camera, forward * -distance, rotation, shape);
        for (const float x : {-half, half})
            for (const float z : {-half, half}) {
                const auto q = v.toScreen({x, 0, z}, 2, 2);
                if (!q || std::fabs(q->x - 1) > edge || std::fabs(1 - q->y) > edge) return false;
            }
        return true;
    };
    float low = 0.5f, high = 1;
    while (!fits(high)) {
        low = high;
        high *= 2;
        if (high > 8192) break;  // a camera that never takes it all in stands as far off as it can
    }
    for (int i = 0; i < 24 && high <= 8192; ++i) {
        const float mid = (low + high) / 2;
        (fits(mid) ? high : low) = mid;
    }
    fit_ = want;
    fit_.distance = std::min(high, 8192.0f);
    return fit_.distance;
}

bool CameraFrame::placeForPreview(engine::Vec3 drawn, float shape, float fov) {
    const engine::GameObject* spot = previewSpot.get();
    if (!spot || !spot->activeInHierarchy()) return false;
    // The widget's place in a window of this shape (layouts scale with the
    // window, so any size of that shape gives the same fractions).
    const engine::SurfaceSize shown = world().get<engine::PlatformBackend>().surfaceSize();
    const bool hasSurface = shown.width > 0 && shown.height > 0;
    const float height = hasSurface ? static_cast<float>(shown.height) : 1000.0f;
    const float width = hasSurface ? static_cast<float>(shown.width) : height * shape;
    const std::optional<engine::ScreenRect> rect = engine::screenRect(*spot, width, height);
    if (!rect || rect->height <= 0 || rect->width <= 0) return false;
    // The ray through the rectangle's middle, one unit deep along the view.
    const float ndcX = 2 * (rect->x + rect->width / 2) / width - 1;
    const float ndcY = 1 - 2 * (rect->y + rect->height / 2) / height;
    const float tanY = std::tan(fov * engine::kDegToRad / 2);
    const engine::Mat3 rotation = gameObject().worldRotation();
    const engine::Vec3 forward = unit(rotation * engine::Vec3{0, 0, 1});
    const engine::Vec3 right = unit(rotation * engine::Vec3{1, 0, 0});
    const engine::Vec3 up = unit(rotation * engine::Vec3{0, 1, 0});
    const engine::Vec3 ray = forward + right * (ndcX * tanY * shape) + up * (ndcY * tanY);
    // Deep enough that the rectangle's height spans previewSize at the figure.
    const float depth = std::max(previewSize, 0.1f) * height / (2 * tanY * rect->height);
    look_ = drawn;
    gameObject().setPosition(drawn - ray * depth);
    return true;
}

void CameraFrame::update() {
    const engine::GameObject* figure = player.get();
    auto* camera = gameObject().getComponent<engine::Camera>();
    if (!figure || !camera || !figure->activeInHierarchy()) return;
    // Where the renderer draws the figure this frame, not its last physics step.
    const engine::Vec3 drawn = engine::drawnPosition(*figure, world().physicsStepFraction());
    if (drawn.y < kFallingBelow) return;
    if (placed_) {
        const engine::Vec3 moved = drawn - lastDrawn_;
        const float sx = sign(moved.x), sz = sign(moved.z);
        if (sx != 0 && sz != 0) heading_ = unit({sx, 0, sz});  // the figure runs on the diagonals only
    }
    lastDrawn_ = drawn;

    const float shape = viewAspect();
    camera->fieldOfView = fieldOfViewFor(shape);
    const engine::Vec3 target = routeMiddle(drawn, heading()) - drawn;
    if (!placed_) {
        offset_ = target;
        placed_ = true;
    } else {
        offset_ = offset_ + (target - offset_) * std::clamp(smooth * world().deltaTime(), 0.0f, 1.0f);
    }
    if (placeForPreview(drawn, shape, camera->fieldOfView)) return;
    look_ = drawn + offset_;
    const engine::Vec3 forward = unit(gameObject().worldRotation() * engine::Vec3{0, 0, 1});
    gameObject().setPosition(look_ - forward * distanceFor(shape, camera->fieldOfView));
}

void CameraFrame::registerClass(engine::Registry& registry) {
    registry.add<CameraFrame>("CameraFrame")
        .field("aspect", &CameraFrame::aspect)
        .field("lead", &CameraFrame::lead)
        .field("margin", &CameraFrame::margin)
        .field("smooth", &CameraFrame::smooth)
        .field("tileReach", &CameraFrame::tileReach)
        .field("fieldOfView", &CameraFrame::fieldOfView)
        .field("acrossFieldOfView", &CameraFrame::acrossFieldOfView)
        .field("maxFieldOfView", &CameraFrame::maxFieldOfView)
        .field("preview", &CameraFrame::preview)
        .field("previewSize", &CameraFrame::previewSize);
}
