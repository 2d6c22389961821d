// The look of the player's figure: which material its body and its accent
// wear and which shape the body has. The character store's machine calls
// these by name with the active character's values (on "RunPlayerGraphics"
// and whenever the active character changes); materials and meshes are
// asset names that the renderer draws.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {
class Registry;
}

class CharacterLook : public engine::Component {
public:
    engine::ObjectRef body;    // carries the figure's MeshRenderer (recoloured by pickups)
    engine::ObjectRef accent;  // carries the MeshRenderer of the figure's nose

    // Puts the named material on the body's own material instance (so the
    // pickups' recolouring keeps working on this object only).
    void SetBody(const std::string& material);
    void SetAccent(const std::string& material);
    // "sphere", "cube", ...: the body's mesh.
    void SetShape(const std::string& mesh);

    static void registerClass(engine::Registry& registry);

private:
    void wear(engine::ObjectRef& target, const std::string& material, const char* role);
};
