// How the world lands on the screen: the camera's view and projection, and
// the curved world's bend, computed on the processor exactly as the shaders
// do it. Tests and camera components use it to find where a world point is
// drawn; the renderer uploads the same numbers.
#pragma once

#include <optional>

#include "engine/core/math.h"

namespace engine {

class Camera;
class GameObject;
class Scene;

// A 4x4 matrix, column-major (m[column * 4 + row]), as OpenGL reads it.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mat4 operator*(const Mat4& b) const;
    Vec4 operator*(Vec4 v) const;
};

// The bend of the curved world: a vertex `a` units ahead of the bend origin
// (along the camera's heading on the ground) moves by d^2 * kBendPerSquareUnit
// * (offset.x along the camera's right, offset.y up), d = a - kBendFlatDistance.
// Points closer than that (d <= 0) do not move, so the figure's surroundings
// stay put however large the offset.
inline constexpr float kBendPerSquareUnit = 0.002f;
inline constexpr float kBendFlatDistance = 3.0f;  // world units, about a tile

struct Bend {
    Vec3 origin{};        // where the camera's view meets the ground
    Vec3 ahead{0, 0, 1};  // the camera's heading on the ground, unit length
    Vec3 right{1, 0, 0};  // square to `ahead` on the ground
    // The world position `p` drawn with the material offset `offset` (its x and y).
    Vec3 apply(Vec3 p, Vec2 offset) const;
};

struct View {
    Mat4 view;        // world to camera (OpenGL convention: looking along -z)
    Mat4 projection;  // camera to clip space
    Mat4 viewProjection;
    Vec3 eye{};             // camera position, world
    Vec3 forward{0, 0, 1};  // unit, world
    Bend bend;
    float focusDistance = 1;  // from the eye to the bend origin, world units
    // Window pixels (x right, y down from the top-left corner) of a world
    // point in a window of this size; nullopt behind the camera.
    std::optional<Vec2> toScreen(Vec3 world, float width, float height) const;
};

// The view of `camera` placed as `placement` says, for a window of this aspect
// (width / height).
View makeView(const Camera& camera, Vec3 position, const Mat3& rotation, float aspect);
View makeView(const Camera& camera, float aspect);  // from the camera's own object

// The view a scene is drawn from: its first Camera on an active object, depth
// first (the renderer's rule), for a window of this aspect; nullopt without one.
std::optional<View> sceneView(const Scene& scene, float aspect);

// Where an object is drawn: its world position, with the physics bodies on
// it and on its parents eased `stepFraction` of the way from their previous
// fixed-step position to their current one, as the renderer places them.
Vec3 drawnPosition(const GameObject& object, float stepFraction);

// The bend offset that the object's renderer draws it with (x and y of its
// material's "_QOffset"); zero without a renderer or an offset.
Vec2 bendOffset(const GameObject& object);

// The window pixels (x right, y down from the top-left corner) at which a
// world point is drawn when bent by `offset`, or nullopt when it lies outside
// the view: behind the camera, beyond its clip planes or off the window.
std::optional<Vec2> screenPoint(const View& view, Vec3 world, Vec2 offset, float width, float height);

// The object's centre as drawn this frame (eased, bent, projected) in window
// pixels, or nullopt when it lies outside the view.
std::optional<Vec2> screenPosition(const View& view, const GameObject& object, float stepFraction, float width,
                                   float height);

// For the state dump: nothing when the object has no renderer or the
// platform shows no surface (nothing is drawn); otherwise the object's centre
// as last drawn on the shown surface (the scene's view at its shape, this
// frame's easing of the bodies), or an empty inner value when it is switched
// off or outside the view.
std::optional<std::optional<Vec2>> drawnScreenPosition(const Scene& scene, const GameObject& object, float stepFraction,
                                                       int width, int height);

// The affine matrix of a placement (translation, rotation, scale).
Mat4 placementMatrix(Vec3 position, const Mat3& rotation, Vec3 scale);

}  // namespace engine
