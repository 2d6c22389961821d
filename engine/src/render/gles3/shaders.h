// The renderer's shader sources (GLSL ES 3.00, as WebGL 2 takes them). The
// attribute locations and uniform names are the renderer's contract with
// them: the world pass binds the per-instance rows at locations 3 to 7.
#pragma once

namespace engine::gles3 {

// The world: lit, fogged into the sky, bent by each material's _QOffset.
extern const char* const kWorldVertex;
extern const char* const kWorldFragment;
extern const char* const kWorldCutOutFragment;  // the same, discarding see-through texels
// Flat colour from the corners, in window pixels at the far plane: the
// camera's background and one-coloured parts of widgets (the widgets' vertices).
extern const char* const kFlatVertex;
extern const char* const kFlatFragment;
// Widgets in window pixels, y down; text through the font's distance atlas.
extern const char* const kWidgetVertex;
extern const char* const kWidgetFragment;

}  // namespace engine::gles3
