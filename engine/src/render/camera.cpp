/*
 * Tells the registry which fields Camera and Light expose, pairing a text name with a pointer to
 * each member. The names are plain string literals, so renaming a C++ member does not change its
 * registered name; the two have to be kept in step by hand.
 */
#include "engine/render/camera.h"

#include "engine/core/field_codec.h"

namespace engine {

void Camera::registerClass(Registry& registry) {
    registry.add<Camera>("Camera")
        .field("orthographic", &Camera::orthographic)
        .field("fieldOfView", &Camera::fieldOfView)
        .field("orthographicSize", &Camera::orthographicSize)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("backgroundColor", &Camera::backgroundColor)
        .field("backgroundColorBottom", &Camera::backgroundColorBottom);
}

void Light::registerClass(Registry& registry) {
    registry.add<Light>("Light")
        .field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .field("ambientColor", &Light::ambientColor)
        .field("bodyShadows", &Light::bodyShadows)
        .field("shadowHeight", &Light::shadowHeight);
}

}  // namespace engine
