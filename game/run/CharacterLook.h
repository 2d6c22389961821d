// The look of the player's figure: which material its body and its accent
// wear and which shape the body has. The character store's machine calls
// these by name with the active character's values (on "RunPlayerGraphics"
// and whenever the active character changes); materials and meshes are
// asset names that the renderer draws.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class Material;
class Registry;
}  // namespace engine

class CharacterLook : public engine::Component {
public:
    engine::ObjectRef body;    // carries the figure's MeshRenderer (recoloured by pickups)
    engine::ObjectRef accent;  // carries the MeshRenderer of the figure's nose

    // Puts the named material on the body's own material instance (so the
    // pickups' recolouring keeps working on this object only), and gives the
    // figure's PlayerController, when there is one on this object, the
    // look's own palette for that recolouring.
    void SetBody(const std::string& material);
    void SetAccent(const std::string& material);
    // "sphere", "cube", ...: the body's mesh.
    void SetShape(const std::string& mesh);

    // Shades of one colour, the colour itself first: the pickups' colours of
    // a look. Each keeps the colour's hue; alpha is kept as it is.
    static std::vector<engine::Color> paletteOf(const engine::Color& color);

    static void registerClass(engine::Registry& registry);

private:
    engine::Material* wear(engine::ObjectRef& target, const std::string& material, const char* role);
};
