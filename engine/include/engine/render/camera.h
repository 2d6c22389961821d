// What the scene is seen through and lit by: the camera and the sun.
//
// The renderer draws from the first active Camera of the scene, placed and
// turned by its object (it looks along its object's +z axis, y up). A scene
// without a Light is lit as a default Light would light it: a sun from above,
// behind and left of the camera.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"

namespace engine {

class Camera : public Component {
public:
    bool orthographic = false;
    float fieldOfView = 40.0f;       // vertical, degrees (perspective)
    float orthographicSize = 10.0f;  // half the view's height, world units (orthographic)
    float nearClipPlane = 0.3f;      // world units
    float farClipPlane = 300.0f;
    // The background: a vertical gradient from the top colour to the bottom
    // one (equal colours give a plain background).
    Color backgroundColor{0.55f, 0.80f, 0.93f, 1};
    Color backgroundColorBottom{0.97f, 0.80f, 0.70f, 1};
    static void registerClass(Registry& registry);
};

// A directional light: it shines along its object's +z axis.
class Light : public Component {
public:
    Color color{1.0f, 0.97f, 0.92f, 1};
    float intensity = 0.72f;
    Color ambientColor{0.44f, 0.46f, 0.56f, 1};  // added everywhere, unshaded
    // Physics bodies up to 2 units above this height cast a soft round
    // shadow straight down onto it (the ground the path lies on).
    bool bodyShadows = true;
    float shadowHeight = 0;
    static void registerClass(Registry& registry);
};

}  // namespace engine
