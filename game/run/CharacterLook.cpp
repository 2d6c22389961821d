/*
 * Applies a character's look to the figure by asset name. SetBody and SetAccent both go through
 * wear, which resolves the renderer and the material; SetBody then turns the material's colour
 * into the palette its PlayerController recolours with. SetShape swaps only the mesh name.
 */
#include "run/CharacterLook.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/render/mesh_renderer.h"
#include "run/PlayerController.h"

// Both lookups come before the first write, so a failure leaves the old look whole, logs an error
// and returns null. The result is the shared asset, not the renderer's own instance; `role` only
// words the error.
engine::Material* CharacterLook::wear(engine::ObjectRef& target, const std::string& material, const char* role) {
    engine::GameObject* o = target.get();
    engine::MeshRenderer* r = o ? o->getComponent<engine::MeshRenderer>() : nullptr;
    if (!r) {
        world().trace().error(std::string("CharacterLook: no MeshRenderer on the ") + role);
        return nullptr;
    }
    auto found = world().assets().findMaterial(material);
    if (!found) {
        world().trace().error("CharacterLook: " + found.error());
        return nullptr;
    }
    engine::Material* m = *found;
    r->sharedMaterial = m;
    // The own instance, when there is one, takes the new look over the old.
    if (r->hasOwnMaterial()) {
        r->material().copyLookFrom(*m);
    }
    return m;
}

std::vector<engine::Color> CharacterLook::paletteOf(const engine::Color& c) {
    // Towards white and towards black by these shares: light enough apart to
    // see a pickup change the figure, near enough to stay the same character.
    constexpr float kShades[] = {0.0f, 0.35f, -0.3f, 0.6f};
    std::vector<engine::Color> out;
    for (float k : kShades) {
        // Zero takes the black branch with share 0, so the first entry is the colour itself. A
        // channel of 0.5 gives 0.5, 0.675, 0.35 and 0.8.
        const float target = k > 0 ? 1.0f : 0.0f, share = k > 0 ? k : -k;
        const auto mix = [&](float v) { return v + (target - v) * share; };
        out.push_back({mix(c.x), mix(c.y), mix(c.z), c.w});
    }
    return out;
}

void CharacterLook::SetBody(const std::string& material) {
    const engine::Material* worn = wear(body, material, "body");
    if (!worn) return;
    // The palette comes from the asset's colour, which a pickup's recolouring of the own instance
    // does not change.
    if (auto* player = gameObject().getComponent<PlayerController>()) player->randomColor = paletteOf(worn->color);
}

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
