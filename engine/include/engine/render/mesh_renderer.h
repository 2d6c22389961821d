// What a scene object looks like: a mesh by name and a material.
#pragma once

#include <memory>
#include <string>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace engine {

class MeshRenderer : public Component {
public:
    MeshRenderer() = default;
    MeshRenderer(const MeshRenderer& other);
    std::string mesh = "cube";  // "cube", "sphere", "quad", ...
    Material* sharedMaterial = nullptr;
    // The renderer's own material, copied from the shared one on first use;
    // changing it changes this object only.
    Material& material();
    bool hasOwnMaterial() const { return own_ != nullptr; }
    const Material* ownMaterial() const { return own_.get(); }
    static void registerClass(Registry& registry);

private:
    std::unique_ptr<Material> own_;
};

}  // namespace engine
