// The engine's own component classes (animation, widgets, physics, sound,
// renderers, layout, camera, light), registered in one call before the first
// scene file is read.
#pragma once

namespace engine {

class Registry;

void registerEngineComponents(Registry& registry);

}  // namespace engine
