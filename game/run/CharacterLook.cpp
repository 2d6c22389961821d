#include "run/CharacterLook.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/render/mesh_renderer.h"

void CharacterLook::wear(engine::ObjectRef& target, const std::string& material, const char* role) {
    engine::GameObject* o = target.get();
    engine::MeshRenderer* r = o ? o->getComponent<engine::MeshRenderer>() : nullptr;
    if (!r) {
        world().trace().error(std::string("CharacterLook: no MeshRenderer on the ") + role);
        return;
    }
    auto found = world().assets().findMaterial(material);
    if (!found) {
        world().trace().error("CharacterLook: " + found.error());
        return;
    }
    engine::Material* m = *found;
    r->sharedMaterial = m;
    // The own instance, when there is one, takes the new look over the old.
    if (r->hasOwnMaterial()) {
        r->material().copyLookFrom(*m);
    }
}

void CharacterLook::SetBody(const std::string& material) { wear(body, material, "body"); }

void CharacterLook::SetAccent(const std::string& material) { wear(accent, material, "accent"); }

void CharacterLook::SetShape(const std::string& mesh) {
    engine::GameObject* o = body.get();
    if (engine::MeshRenderer* r = o ? o->getComponent<engine::MeshRenderer>() : nullptr) r->mesh = mesh;
}

void CharacterLook::registerClass(engine::Registry& registry) {
    registry.add<CharacterLook>("CharacterLook")
        .field("body", &CharacterLook::body)
        .field("accent", &CharacterLook::accent)
        .op("SetBody", &CharacterLook::SetBody)
        .op("SetAccent", &CharacterLook::SetAccent)
        .op("SetShape", &CharacterLook::SetShape);
}
