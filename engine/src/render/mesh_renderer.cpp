/*
 * Lets one renderer change its look alone: the first material() call copies the shared material,
 * or a default one, and later calls return that same copy.
 */
#include "engine/render/mesh_renderer.h"

#include "engine/core/field_codec.h"

namespace engine {

// own_ is left out, so a copy makes its own material when first asked.
MeshRenderer::MeshRenderer(const MeshRenderer& other)
    : Component(other), mesh(other.mesh), sharedMaterial(other.sharedMaterial) {}

Material& MeshRenderer::material() {
    if (!own_) {
        own_ = std::make_unique<Material>(sharedMaterial ? *sharedMaterial : Material{});
        own_->name = (sharedMaterial ? sharedMaterial->name : std::string("Default")) + " (Instance)";
    }
    return *own_;
}

void MeshRenderer::registerClass(Registry& registry) {
    registry.add<MeshRenderer>("Renderer")
        .field("mesh", &MeshRenderer::mesh)
        .field("sharedMaterial", &MeshRenderer::sharedMaterial);
}

}  // namespace engine
