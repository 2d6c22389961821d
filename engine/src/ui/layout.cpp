/*
 * Works out where laid-out objects sit in the window, and which buttons are shown or lie under a
 * point. Each query derives one scale from the window and the reference size, then climbs from an
 * object to its root and places every Layout inside the rectangle above it. Nothing is cached
 * here, so an answer reflects the components and parent links as they are at the call. A scale of
 * 0 stands for a window without a usable size, and the queries then come back empty.
 */
#include "engine/ui/layout.h"

#include <algorithm>

#include "engine/core/field_codec.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/ui/widgets.h"

namespace engine {

void Layout::registerClass(Registry& registry) {
    registry.add<Layout>("Layout")
        .field("anchorMin", &Layout::anchorMin)
        .field("anchorMax", &Layout::anchorMax)
        .field("offset", &Layout::offset)
        .field("size", &Layout::size);
}

// The smaller ratio wins, so that a design of the reference size fits both ways: a 1600 by 600
// window over an 800 by 600 reference gives min(2, 1) = 1. The negated tests also send NaN sizes
// to 0.
float layoutScale(float windowWidth, float windowHeight, Vec2 reference) {
    if (!(windowWidth > 0) || !(windowHeight > 0)) return 0;
    return std::min(windowWidth / reference.x, windowHeight / reference.y);
}

ScreenRect canvasRect(float windowWidth, float windowHeight) {
    if (layoutScale(windowWidth, windowHeight) == 0) return {};
    return {0, 0, windowWidth, windowHeight};
}

// Anchors are fractions of the parent, while size and offset are scaled. With an 800 by 600 parent
// at the origin, scale 2, all anchors 0.5, size (100, 40) and offset (10, 0), the width is 200 and
// the centre x 420, giving {320, 260, 200, 80}.
ScreenRect placeInParent(const Layout& layout, const ScreenRect& parent, float scale) {
    const float left = parent.x + layout.anchorMin.x * parent.width;
    const float right = parent.x + layout.anchorMax.x * parent.width;
    const float top = parent.y + layout.anchorMin.y * parent.height;
    const float bottom = parent.y + layout.anchorMax.y * parent.height;
    // A negative size insets a stretched span; the clamp stops it from turning the rectangle
    // inside out.
    const float width = std::max(0.0f, (right - left) + layout.size.x * scale);
    const float height = std::max(0.0f, (bottom - top) + layout.size.y * scale);
    const float centreX = (left + right) * 0.5f + layout.offset.x * scale;
    const float centreY = (top + bottom) * 0.5f + layout.offset.y * scale;
    return {centreX - width * 0.5f, centreY - height * 0.5f, width, height};
}

namespace {

// The rectangle that `object`'s children are laid out in.
ScreenRect containerRect(const GameObject& object, const ScreenRect& canvas, float scale) {
    // The recursion ends at a root, which gets the canvas; an object without a Layout hands its
    // parent's rectangle on unchanged.
    const ScreenRect parent = object.parent() ? containerRect(*object.parent(), canvas, scale) : canvas;
    if (const Layout* l = object.getComponent<Layout>()) return placeInParent(*l, parent, scale);
    return parent;
}

// The button that stands for its object (the first of the object's buttons)
// when the object is shown and laid out, and its rectangle.
bool shown(const Component* c, const ScreenRect& canvas, float scale, ShownButton& out) {
    const GameObject& object = c->gameObject();
    if (!object.activeInHierarchy()) return false;  // nothing below an inactive object shows
    auto* button = object.getComponent<Button>();
    // A second button on the same object is dropped here, so an object is listed once at most.
    if (button != c) return false;
    const Layout* l = object.getComponent<Layout>();
    if (!l) return false;
    const ScreenRect parent = object.parent() ? containerRect(*object.parent(), canvas, scale) : canvas;
    out = {button, placeInParent(*l, parent, scale)};
    return true;
}

}  // namespace

// Both go through the scene's list of buttons, in the tree's order: the
// world's objects (tiles, walls, pickups) are not visited.
void shownButtons(const Scene& scene, float windowWidth, float windowHeight, std::vector<ShownButton>& out) {
    // Cleared before the scale test, so an unusable window leaves no entries from an earlier call.
    out.clear();
    const float scale = layoutScale(windowWidth, windowHeight, scene.world().referenceSize());
    if (scale == 0) return;
    const ScreenRect canvas = canvasRect(windowWidth, windowHeight);
    ShownButton b;
    for (const Component* c : scene.buttons())
        if (shown(c, canvas, scale, b)) out.push_back(b);
}

std::optional<ScreenRect> screenRect(const GameObject& object, float windowWidth, float windowHeight) {
    const Vec2 reference = object.scene() ? object.scene()->world().referenceSize() : kReferenceSize;
    const float scale = layoutScale(windowWidth, windowHeight, reference);
    // Without the Layout test, containerRect would answer with the parent's rectangle. Unlike the
    // button queries, this one does not ask whether the object is active.
    if (scale == 0 || !object.getComponent<Layout>()) return std::nullopt;
    return containerRect(object, canvasRect(windowWidth, windowHeight), scale);
}

Button* widgetAt(const Scene& scene, float x, float y, float windowWidth, float windowHeight) {
    const float scale = layoutScale(windowWidth, windowHeight, scene.world().referenceSize());
    if (scale == 0) return nullptr;
    const ScreenRect canvas = canvasRect(windowWidth, windowHeight);
    // The last one drawn over the point is the one on top.
    const auto& buttons = scene.buttons();
    ShownButton b;
    // A button that is not interactable is returned too; DeviceInput::apply needs that to let it
    // block what lies beneath.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        if (shown(*it, canvas, scale, b) && b.rect.contains(x, y)) return b.button;
    return nullptr;
}

}  // namespace engine
