/*
 * Works out where the objects of a scene land on the screen. A camera's pose becomes a View: the
 * view and projection matrices and the bend that displaces points far ahead. screenPosition then
 * takes an object's eased position, bends it by its material's offset, projects it and turns the
 * result into pixels. drawnScreenPosition runs the whole path from a scene, with the first camera
 * found on active objects. Matrices are stored by column, so element (row, c) is m[c * 4 + row],
 * and they multiply column vectors.
 */
#include "engine/render/view.h"

#include <cmath>

#include "engine/core/assets.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

// The product applies b first and then this matrix, as projection * view relies on.
Mat4 Mat4::operator*(const Mat4& b) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

Vec4 Mat4::operator*(Vec4 v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// Points up to kBendFlatDistance ahead of the origin, and those behind it, stay put. Beyond that
// the shift grows with the square of the distance: twice as far past the edge means four times the
// shift.
Vec3 Bend::apply(Vec3 p, Vec2 offset) const {
    const float d = std::max(0.0f, Vec3::dot(p - origin, ahead) - kBendFlatDistance);
    const float k = d * d * kBendPerSquareUnit;
    return p + right * (offset.x * k) + Vec3{0, offset.y * k, 0};
}

// Scale goes in first, along the object's own axes, then rotation, then position: each rotation
// column is multiplied by its axis's scale. Mat3 is indexed by row, Mat4 by column.
Mat4 placementMatrix(Vec3 position, const Mat3& rotation, Vec3 scale) {
    Mat4 r;
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.m[c * 4 + row] = rotation.m[row][c] * s[c];
    r.m[12] = position.x;
    r.m[13] = position.y;
    r.m[14] = position.z;
    return r;
}

namespace {

Vec3 normalized(Vec3 v) {
    const float len = v.length();
    return len > 1e-8f ? v * (1.0f / len) : Vec3{0, 0, 1};
}

}  // namespace

View makeView(const Camera& camera, Vec3 position, const Mat3& rotation, float aspect) {
    View v;
    v.eye = position;
    const Vec3 right = normalized(rotation * Vec3{1, 0, 0});
    const Vec3 up = normalized(rotation * Vec3{0, 1, 0});
    v.forward = normalized(rotation * Vec3{0, 0, 1});
    // Camera space: x right, y up, looking along -z.
    const Vec3 back = -v.forward;
    Mat4& w = v.view;
    const Vec3 axes[3] = {right, up, back};
    for (int row = 0; row < 3; ++row) {
        w.m[0 * 4 + row] = row == 0 ? axes[0].x : row == 1 ? axes[1].x : axes[2].x;
        w.m[1 * 4 + row] = row == 0 ? axes[0].y : row == 1 ? axes[1].y : axes[2].y;
        w.m[2 * 4 + row] = row == 0 ? axes[0].z : row == 1 ? axes[1].z : axes[2].z;
        w.m[3 * 4 + row] = -Vec3::dot(axes[row], position);
    }

    const float n = std::max(camera.nearClipPlane, 1e-3f);
    // Far is kept beyond near because both projections divide by f - n.
    const float f = std::max(camera.farClipPlane, n + 1e-3f);
    const float a = aspect > 0 ? aspect : 1.0f;
    Mat4& p = v.projection;
    p = Mat4{};
    if (camera.orthographic) {
        const float top = std::max(camera.orthographicSize, 1e-3f);
        const float rightEdge = top * a;
        p.m[0] = 1.0f / rightEdge;
        p.m[5] = 1.0f / top;
        // Depth runs from -1 at the near plane to 1 at the far one, in both projections.
        p.m[10] = -2.0f / (f - n);
        p.m[14] = -(f + n) / (f - n);
    } else {
        const float fov = std::clamp(camera.fieldOfView, 1.0f, 179.0f) * kDegToRad;
        const float t = 1.0f / std::tan(fov * 0.5f);
        p.m[0] = t / a;
        p.m[5] = t;
        p.m[10] = -(f + n) / (f - n);
        // Puts the distance along the line of sight into w, so dividing by w shrinks what is far
        // away.
        p.m[11] = -1;
        p.m[14] = -2.0f * f * n / (f - n);
        p.m[15] = 0;
    }
    v.viewProjection = v.projection * v.view;

    // The bend starts where the camera's line of sight meets the ground
    // (y = 0); a camera that does not look down bends from a point ahead.
    Vec3 ahead{v.forward.x, 0, v.forward.z};
    ahead = ahead.length() > 1e-4f ? normalized(ahead) : Vec3{0, 0, 1};
    v.focusDistance = 20.0f;
    // From a height of 6 with forward.y = -0.5 the ground is 12 away. The far plane caps it, and
    // an eye below the ground gives a negative distance, which the next line replaces.
    if (v.forward.y < -0.05f) v.focusDistance = std::min(-position.y / v.forward.y, f);
    if (!(v.focusDistance > 0)) v.focusDistance = 20.0f;
    v.bend.origin = position + v.forward * v.focusDistance;
    v.bend.ahead = ahead;
    v.bend.right = {ahead.z, 0, -ahead.x};
    return v;
}

View makeView(const Camera& camera, float aspect) {
    const GameObject& o = camera.gameObject();
    return makeView(camera, o.position(), o.worldRotation(), aspect);
}

std::optional<Vec2> View::toScreen(Vec3 world, float width, float height) const {
    const Vec4 c = viewProjection * Vec4{world.x, world.y, world.z, 1};
    // In perspective w is at or below zero for points level with or behind the eye, where the
    // division would mirror them.
    if (c.w <= 1e-6f) return std::nullopt;
    const float x = c.x / c.w, y = c.y / c.w;
    return Vec2{(x * 0.5f + 0.5f) * width, (0.5f - y * 0.5f) * height};
}

namespace {

const Camera* firstCamera(const GameObject& o) {
    if (!o.activeSelf()) return nullptr;  // the renderer skips a switched-off object and all below it
    if (const auto* c = o.getComponent<Camera>()) return c;
    for (const auto& child : o.children())
        if (const Camera* c = firstCamera(*child)) return c;
    return nullptr;
}

}  // namespace

std::optional<View> sceneView(const Scene& scene, float aspect) {
    for (const auto& root : scene.roots())
        if (const Camera* c = firstCamera(*root)) return makeView(*c, aspect);
    return std::nullopt;
}

Vec3 drawnPosition(const GameObject& object, float stepFraction) {
    // From the root down: each eased body shifts itself and everything below it.
    const GameObject* chain[64];
    int n = 0;
    for (const GameObject* o = &object; o && n < 64; o = o->parent()) chain[n++] = o;
    Vec3 shift{};
    for (int i = n - 1; i >= 0; --i) {
        const Vec3 real = chain[i]->position();
        Vec3 drawn = real + shift;
        // With previous 0, real 1 and fraction 0.25 the body is drawn at 0.25, and the shift of
        // -0.75 passes to its children.
        for (const auto& c : chain[i]->components())
            if (const Rigidbody* b = c->asRigidbody(); b && b->hasPreviousPosition)
                drawn = b->previousPosition + (drawn - b->previousPosition) * stepFraction;
        shift = drawn - real;
    }
    return object.position() + shift;
}

Vec2 bendOffset(const GameObject& object) {
    const auto* r = object.getComponent<MeshRenderer>();
    if (!r) return {};
    // The bend belongs to the world: an own copy of a material follows the
    // offset written to the material it came from.
    const Material* m = r->sharedMaterial ? r->sharedMaterial : r->ownMaterial();
    if (!m) return {};
    const Vec4 v = m->vector("_QOffset").value_or(Vec4{});
    return {v.x, v.y};
}

// Unlike toScreen this bends the point first and gives nothing outside the view volume. Screen y
// runs down, so clip y = 1 becomes pixel 0.
std::optional<Vec2> screenPoint(const View& view, Vec3 world, Vec2 offset, float width, float height) {
    const Vec3 p = view.bend.apply(world, offset);
    const Vec4 c = view.viewProjection * Vec4{p.x, p.y, p.z, 1};
    if (c.w <= 1e-6f) return std::nullopt;
    const float x = c.x / c.w, y = c.y / c.w, z = c.z / c.w;
    if (x < -1 || x > 1 || y < -1 || y > 1 || z < -1 || z > 1) return std::nullopt;
    return Vec2{(x * 0.5f + 0.5f) * width, (0.5f - y * 0.5f) * height};
}

std::optional<Vec2> screenPosition(const View& view, const GameObject& object, float stepFraction, float width,
                                   float height) {
    return screenPoint(view, drawnPosition(object, stepFraction), bendOffset(object), width, height);
}

// The outer optional is empty when the question does not apply: no size or no MeshRenderer. A
// filled outer one with an empty inner one means the object is not on the screen, being inactive,
// without a camera or out of view.
std::optional<std::optional<Vec2>> drawnScreenPosition(const Scene& scene, const GameObject& object, float stepFraction,
                                                       int width, int height) {
    if (width <= 0 || height <= 0 || !object.getComponent<MeshRenderer>()) return std::nullopt;
    if (!object.activeInHierarchy()) return std::optional<Vec2>{};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const std::optional<View> view = sceneView(scene, w / h);
    if (!view) return std::optional<Vec2>{};
    return screenPosition(*view, object, stepFraction, w, h);
}

}  // namespace engine
