/*
 * Passes one Registry to the registerClass function of each listed animation, UI, physics, audio
 * and rendering component in turn; the list is kept by hand, so this call registers a further
 * class only once it has a line of its own here.
 */
#include "engine/runtime/engine_components.h"

#include "engine/audio/audio_source.h"
#include "engine/core/animator.h"
#include "engine/core/registry.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"

namespace engine {

void registerEngineComponents(Registry& registry) {
    Animator::registerClass(registry);
    Text::registerClass(registry);
    Image::registerClass(registry);
    Button::registerClass(registry);
    Rigidbody::registerClass(registry);
    BoxCollider::registerClass(registry);
    SphereCollider::registerClass(registry);
    AudioSource::registerClass(registry);
    MeshRenderer::registerClass(registry);
    Layout::registerClass(registry);
    Camera::registerClass(registry);
    Light::registerClass(registry);
}

}  // namespace engine
