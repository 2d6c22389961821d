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

float layoutScale(float windowWidth, float windowHeight, Vec2 reference) {
    if (!(windowWidth > 0) || !(windowHeight > 0)) return 0;
    return std::min(windowWidth / reference.x, windowHeight / reference.y);
}

ScreenRect canvasRect(float windowWidth, float windowHeight) {
    if (layoutScale(windowWidth, windowHeight) == 0) return {};
    return {0, 0, windowWidth, windowHeight};
}

ScreenRect placeInParent(const Layout& layout, const ScreenRect& parent, float scale) {
    const float left = parent.x + layout.anchorMin.x * parent.width;
    const float right = parent.x + layout.anchorMax.x * parent.width;
    const float top = parent.y + layout.anchorMin.y * parent.height;
    const float bottom = parent.y + layout.anchorMax.y * parent.height;
    const float width = std::max(0.0f, (right - left) + layout.size.x * scale);
    const float height = std::max(0.0f, (bottom - top) + layout.size.y * scale);
    const float centreX = (left + right) * 0.5f + layout.offset.x * scale;
    const float centreY = (top + bottom) * 0.5f + layout.offset.y * scale;
    return {centreX - width * 0.5f, centreY - height * 0.5f, width, height};
}

namespace {

// The rectangle that `object`'s children are laid out in.
ScreenRect containerRect(const GameObject& object, const ScreenRect& canvas, float scale) {
    const ScreenRect parent = object.parent() ? containerRect(*object.parent(), canvas, scale) : canvas;
    if (const Layout* l = object.getComponent<Layout>()) return placeInParent(*l, parent, scale);
    return parent;
}

struct HitSearch {
    float x, y, scale;
    Button* found = nullptr;

    void visit(const GameObject& object, const ScreenRect& parent) {
        if (!object.activeSelf()) return;  // nothing below an inactive object shows
        ScreenRect rect = parent;
        if (const Layout* l = object.getComponent<Layout>()) {
            rect = placeInParent(*l, parent, scale);
            if (Button* b = object.getComponent<Button>(); b && rect.contains(x, y)) found = b;
        }
        for (const auto& child : object.children()) visit(*child, rect);
    }
};

struct ButtonList {
    float scale;
    std::vector<ShownButton>& out;

    void visit(const GameObject& object, const ScreenRect& parent) {
        if (!object.activeSelf()) return;
        ScreenRect rect = parent;
        if (const Layout* l = object.getComponent<Layout>()) {
            rect = placeInParent(*l, parent, scale);
            if (Button* b = object.getComponent<Button>()) out.push_back({b, rect});
        }
        for (const auto& child : object.children()) visit(*child, rect);
    }
};

}  // namespace

void shownButtons(const Scene& scene, float windowWidth, float windowHeight, std::vector<ShownButton>& out) {
    out.clear();
    const float scale = layoutScale(windowWidth, windowHeight, scene.world().referenceSize());
    if (scale == 0) return;
    ButtonList list{scale, out};
    const ScreenRect canvas = canvasRect(windowWidth, windowHeight);
    for (const auto& root : scene.roots()) list.visit(*root, canvas);
}

std::optional<ScreenRect> screenRect(const GameObject& object, float windowWidth, float windowHeight) {
    const Vec2 reference = object.scene() ? object.scene()->world().referenceSize() : kReferenceSize;
    const float scale = layoutScale(windowWidth, windowHeight, reference);
    if (scale == 0 || !object.getComponent<Layout>()) return std::nullopt;
    return containerRect(object, canvasRect(windowWidth, windowHeight), scale);
}

Button* widgetAt(const Scene& scene, float x, float y, float windowWidth, float windowHeight) {
    const float scale = layoutScale(windowWidth, windowHeight, scene.world().referenceSize());
    if (scale == 0) return nullptr;
    HitSearch search{x, y, scale};
    const ScreenRect canvas = canvasRect(windowWidth, windowHeight);
    for (const auto& root : scene.roots()) search.visit(*root, canvas);
    return search.found;
}

}  // namespace engine
