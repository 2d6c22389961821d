/*
 * Gives each renderer a private material on first request, copied from the shared one.
 */
#include "engine/renderer.h"

namespace engine {

// own_ is left out, so a copied renderer makes its own instance instead of sharing this one's.
Renderer::Renderer(const Renderer& other)
    : Component(other), mesh(other.mesh), sharedMaterial(other.sharedMaterial) {}

Material& Renderer::material() {
    if (!own_) {
        own_ = std::make_unique<Material>(sharedMaterial ? *sharedMaterial : Material{});
        own_->name = (sharedMaterial ? sharedMaterial->name : std::string("Default")) + " (Instance)";
    }
    return *own_;
}

void Renderer::registerClass(Registry& registry) {
    registry.add<Renderer>("Renderer").field("mesh", &Renderer::mesh).field("sharedMaterial", &Renderer::sharedMaterial);
}

}  // namespace engine
