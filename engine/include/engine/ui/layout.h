// Where interface widgets sit on screen. The interface is designed for an
// upright phone at a reference resolution of 1080x1920 pixels and scaled to
// fit any window: the scale is the largest that keeps the whole reference
// area visible, and the canvas then grows along the window's longer side, so
// widgets anchored to an edge stay on that edge.
//
// A Layout places its object inside the parent's rectangle (the canvas for
// objects without a laid-out ancestor). Coordinates run from the top-left
// corner, x to the right and y downward, in reference pixels for the fields
// and in window pixels for the results:
//
//   { "class": "Layout", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
//     "offset": [0, -200], "size": [600, 180] }
//
// puts a 600x180 button 200 pixels above the bottom edge, centred. Along an
// axis where anchorMin and anchorMax differ the object stretches between the
// two anchor lines and `size` is added to that span (a negative size leaves a
// margin). Objects without a Layout take no space of their own: their
// children are laid out in the parent's rectangle, and they are never hit.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"

namespace engine {

class Button;
class GameObject;
class Scene;

// The default reference resolution; EngineDesc::referenceSize sets another.
inline constexpr float kReferenceWidth = 1080.0f;
inline constexpr float kReferenceHeight = 1920.0f;
inline constexpr Vec2 kReferenceSize{kReferenceWidth, kReferenceHeight};

class Layout : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};  // fractions of the parent rectangle, 0..1
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 offset;                // of the centre from the anchors' centre, reference pixels
    Vec2 size{100.0f, 100.0f};  // reference pixels; added to the anchor span when stretched
    static void registerClass(Registry& registry);
};

// A rectangle in window pixels: top-left corner, width and height.
struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
    // Left and top edges are inside, right and bottom edges are not, so two
    // widgets that touch never both claim a pixel.
    bool contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Window pixels per reference pixel for an interface designed at `reference`
// pixels (the world's referenceSize()); 0 for an empty window.
float layoutScale(float windowWidth, float windowHeight, Vec2 reference = kReferenceSize);
// The canvas, the whole window: its size in reference pixels is the window's
// divided by the scale.
ScreenRect canvasRect(float windowWidth, float windowHeight);
// A child's rectangle inside its parent's, both in window pixels.
ScreenRect placeInParent(const Layout& layout, const ScreenRect& parent, float scale);
// The object's rectangle for a window size: its own Layout inside its
// ancestors' rectangles, at the reference size of the object's world. Objects
// without a Layout have none (nullopt).
std::optional<ScreenRect> screenRect(const GameObject& object, float windowWidth, float windowHeight);
// The topmost active button with a Layout under a point given in window pixels,
// or null. Later objects in the scene (depth first, file order) are drawn over
// earlier ones, so the last match wins; a button that does not take clicks
// still covers what lies beneath it.
Button* widgetAt(const Scene& scene, float x, float y, float windowWidth, float windowHeight);

// A button as drawn, with its rectangle in window pixels.
struct ShownButton {
    Button* button = nullptr;
    ScreenRect rect;
};
// Every active button with a Layout in drawing order (later ones over earlier
// ones), into `out` (cleared first; its room is kept from call to call).
void shownButtons(const Scene& scene, float windowWidth, float windowHeight, std::vector<ShownButton>& out);

}  // namespace engine
