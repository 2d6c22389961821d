// The widget pass: the interface's pictures and text laid out for the frame
// (ui/layout.h), as quads in window pixels, drawn over the world in scene
// order, one draw call per run of quads with the same texture.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/core/object.h"
#include "engine/ui/widgets.h"
#include "renderer_state.h"

namespace engine {

using namespace gles3;  // the renderer's own types (renderer_state.h)

namespace {

constexpr Color kInk{0.16f, 0.17f, 0.21f, 1};
constexpr Color kPaper{1, 1, 1, 1};

}  // namespace

void SceneRenderer::Impl::addQuad(GLuint texture, bool distanceField, float x0, float y0, float x1, float y1, float u0,
                                  float v0, float u1, float v1, const Color& color, bool flat) {
    if (flat) texture = 0, distanceField = false;
    if (widgetDraws.empty() || widgetDraws.back().flat != flat || widgetDraws.back().texture != texture ||
        widgetDraws.back().distanceField != distanceField) {
        const auto firstIndex = static_cast<GLsizei>(widgetVertices.size() / 4 * 6);
        widgetDraws.push_back({flat, texture, distanceField, firstIndex, 0});
    }
    widgetDraws.back().indexCount += 6;
    const float c[4] = {color.x, color.y, color.z, color.w};
    widgetVertices.push_back({x0, y0, u0, v0, {c[0], c[1], c[2], c[3]}});
    widgetVertices.push_back({x1, y0, u1, v0, {c[0], c[1], c[2], c[3]}});
    widgetVertices.push_back({x1, y1, u1, v1, {c[0], c[1], c[2], c[3]}});
    widgetVertices.push_back({x0, y1, u0, v1, {c[0], c[1], c[2], c[3]}});
}

void SceneRenderer::Impl::addFlat(float x0, float y0, float x1, float y1, const Color& color) {
    if (x1 - x0 <= 0.01f || y1 - y0 <= 0.01f) return;
    addQuad(0, false, x0, y0, x1, y1, 0, 0, 0, 0, color, true);
}

// The camera's background: its top colour along the window's top edge, its
// bottom colour along the bottom, as the widget vertices' first quad.
void SceneRenderer::Impl::addSky(const Camera* cam, int width, int height) {
    const Color top = cam ? cam->backgroundColor : Camera{}.backgroundColor;
    const Color bottom = cam ? cam->backgroundColorBottom : Camera{}.backgroundColorBottom;
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    widgetVertices.push_back({0, 0, 0, 0, {top.x, top.y, top.z, 1}});
    widgetVertices.push_back({w, 0, 0, 0, {top.x, top.y, top.z, 1}});
    widgetVertices.push_back({w, h, 0, 0, {bottom.x, bottom.y, bottom.z, 1}});
    widgetVertices.push_back({0, h, 0, 0, {bottom.x, bottom.y, bottom.z, 1}});
}

void SceneRenderer::Impl::useFlat(int width, int height) {
    glUseProgram(flatProgram);
    if (!flatReady) glUniform2f(uFlatScreen, static_cast<float>(width), static_cast<float>(height));
    flatReady = true;
}

// Nine slices: the picture's corners keep their shape when the rectangle is
// not square (a wide button keeps round ends). Along the rectangle's short
// side the slices map the picture evenly, as one piece would: they are drawn
// as one there (three columns of a wide rectangle, three rows of a tall one,
// a single quad for a square), the same picture in fewer, larger triangles.
void SceneRenderer::Impl::addImage(const PictureTexture& picture, const ScreenRect& r, const Color& color) {
    const GLuint texture = picture.texture;
    const float kBorder = picture.sliced ? 0.3f : 0;  // of the picture's side
    const float corner = std::min({r.width, r.height}) * kBorder;
    float xs[4] = {r.x, r.x + corner, r.x + r.width - corner, r.x + r.width};
    float ys[4] = {r.y, r.y + corner, r.y + r.height - corner, r.y + r.height};
    float us[4] = {0, kBorder, 1 - kBorder, 1}, vs[4] = {0, kBorder, 1 - kBorder, 1};
    const auto even = [&](float (&at)[4], float (&tex)[4]) {
        at[1] = at[2] = at[3];
        tex[1] = tex[2] = 1;
    };
    if (!picture.sliced || r.width <= r.height) even(xs, us);
    if (!picture.sliced || r.height <= r.width) even(ys, vs);
    // A picture of one colour outside its corners: only the corners are read
    // from the texture, the rest is drawn flat. The corners' squares keep a
    // margin for the filter's reach: a texel, and those of the mip levels
    // a smaller picture is read from.
    if (picture.corner >= 0 && picture.width > 0 && picture.height > 0) {
        const float reach = static_cast<float>(((picture.corner + 3) / 4) * 4 + 1);
        const float cu = reach / static_cast<float>(picture.width), cv = reach / static_cast<float>(picture.height);
        // Where a texture coordinate lands on screen, through the slices.
        const auto place = [](const float (&at)[4], const float (&tex)[4], float t) {
            for (int i = 0; i < 3; ++i)
                if (t <= tex[i + 1] && tex[i + 1] > tex[i])
                    return at[i] + (at[i + 1] - at[i]) * (t - tex[i]) / (tex[i + 1] - tex[i]);
            return at[3];
        };
        // Inside the first and last slices only, where the mapping is even.
        if (cu < 0.5f && cv < 0.5f && (!picture.sliced || (cu <= kBorder && cv <= kBorder))) {
            const float xl = place(xs, us, cu), xr = place(xs, us, 1 - cu);
            const float yt = place(ys, vs, cv), yb = place(ys, vs, 1 - cv);
            const float x0 = xs[0], x1 = xs[3], y0 = ys[0], y1 = ys[3];
            const Color flat{picture.flatColor[0] * color.x, picture.flatColor[1] * color.y,
                             picture.flatColor[2] * color.z, picture.flatColor[3] * color.w};
            addFlat(xl, y0, xr, yt, flat);  // top, between the corners
            addFlat(x0, yt, x1, yb, flat);  // the middle, side to side
            addFlat(xl, yb, xr, y1, flat);  // bottom
            addQuad(texture, false, x0, y0, xl, yt, 0, 0, cu, cv, color);
            addQuad(texture, false, xr, y0, x1, yt, 1 - cu, 0, 1, cv, color);
            addQuad(texture, false, x0, yb, xl, y1, 0, 1 - cv, cu, 1, color);
            addQuad(texture, false, xr, yb, x1, y1, 1 - cu, 1 - cv, 1, 1, color);
            return;
        }
    }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (xs[i + 1] - xs[i] <= 0.01f || ys[j + 1] - ys[j] <= 0.01f) continue;
            addQuad(texture, false, xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j], us[i + 1], vs[j + 1], color);
        }
}

void SceneRenderer::Impl::addFrame(const ScreenRect& r, float t, const Color& color) {
    const float x0 = r.x - t, y0 = r.y - t, x1 = r.x + r.width + t, y1 = r.y + r.height + t;
    addFlat(x0, y0, x1, r.y, color);                          // top
    addFlat(x0, r.y + r.height, x1, y1, color);               // bottom
    addFlat(x0, r.y, r.x, r.y + r.height, color);             // left
    addFlat(r.x + r.width, r.y, x1, r.y + r.height, color);  // right
}

// One line, centred in the rectangle, as large as fits: 62 % of the height,
// narrower when the line is too wide.
void SceneRenderer::Impl::addText(std::string_view text, const ScreenRect& r, const Color& color, bool shadow) {
    if (text.empty() || r.width <= 0 || r.height <= 0) return;
    float size = r.height * 0.62f;
    const float width = font.measure(text, size);
    if (width > r.width * 0.92f) size *= r.width * 0.92f / width;
    const float scale = size / FontAtlas::kBakeSize;
    const float startX = r.x + (r.width - font.measure(text, size)) * 0.5f;
    const float baseline = r.y + r.height * 0.5f + size * 0.36f;
    for (int layer = shadow ? 0 : 1; layer < 2; ++layer) {
        const float dy = layer == 0 ? size * 0.06f : 0;
        const Color c = layer == 0 ? Color{0.05f, 0.07f, 0.15f, 0.5f * color.w} : color;
        float pen = startX;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const Glyph& g = font.glyph(text[i]);
            const InkBox& ink = font.ink(text[i]);
            if (g.width > 0 && !ink.empty()) {
                // Only the outline's texels and the pixels its edge fades
                // over: the rest of the glyph's quad is empty distance.
                const float margin = 1 + 1.75f / scale;
                const float tx0 = std::max(0.0f, ink.x0 - margin), tx1 = std::min(g.width, ink.x1 + margin);
                const float ty0 = std::max(0.0f, ink.y0 - margin), ty1 = std::min(g.height, ink.y1 + margin);
                const float du = (g.u1 - g.u0) / g.width, dv = (g.v1 - g.v0) / g.height;
                const float x0 = pen + (g.left + tx0) * scale, y0 = baseline + (g.top + ty0) * scale + dy;
                addQuad(fontTexture, true, x0, y0, x0 + (tx1 - tx0) * scale, y0 + (ty1 - ty0) * scale,
                        g.u0 + tx0 * du, g.v0 + ty0 * dv, g.u0 + tx1 * du, g.v0 + ty1 * dv, c);
            }
            pen += g.advance * scale;
            if (i + 1 < text.size()) pen += font.kerning(text[i], text[i + 1]) * scale;
        }
    }
}

void SceneRenderer::Impl::collectWidgets(const GameObject& object, const ScreenRect& parent, float scale) {
    if (!object.activeSelf()) return;
    ScreenRect rect = parent;
    if (const Layout* l = object.getComponent<Layout>()) {
        rect = placeInParent(*l, parent, scale);
        const Button* button = object.getComponent<Button>();
        Color tint{1, 1, 1, 1};
        ScreenRect drawn = rect;
        if (button) {
            if (!button->interactable) {
                tint = {0.8f, 0.8f, 0.8f, 0.55f};
            } else if (button->pressed) {
                tint = {0.82f, 0.82f, 0.86f, 1};
                const float shrink = 0.04f;
                drawn = {rect.x + rect.width * shrink, rect.y + rect.height * shrink, rect.width * (1 - 2 * shrink),
                         rect.height * (1 - 2 * shrink)};
            } else if (button->hovered) {
                tint = {1.1f, 1.1f, 1.1f, 1};
                const float grow = 0.03f;
                drawn = {rect.x - rect.width * grow, rect.y - rect.height * grow, rect.width * (1 + 2 * grow),
                         rect.height * (1 + 2 * grow)};
            }
        }
        const PictureTexture* pic = nullptr;
        if (const Image* image = object.getComponent<Image>()) {
            pic = picture(image->picture);
            if (pic) addImage(*pic, drawn, tint);
        }
        if (const Text* text = object.getComponent<Text>()) {
            // Dark ink on light pictures, white with a soft shadow elsewhere.
            const bool onLight = pic && pic->luma > 0.8f;
            Color c = onLight ? kInk : kPaper;
            c.w *= tint.w;
            addText(text->text, drawn, c, !onLight);
        }
        if (button && button->focusShown) focusRing = FocusRing{drawn, scale};
    }
    for (const auto& child : object.children()) collectWidgets(*child, rect, scale);
}

void SceneRenderer::Impl::uploadWidgets() {
    if (focusRing) {
        // The focus of keys and pads, over every widget: a white band with a
        // dark rim a little off the button, so that it reads on any picture
        // and any background.
        const float scale = focusRing->scale;
        const float gap = std::max(1.0f, 8 * scale), band = std::max(2.0f, 14 * scale), dark = std::max(1.0f, 6 * scale);
        const ScreenRect& r = focusRing->rect;
        const ScreenRect inner{r.x - gap, r.y - gap, r.width + 2 * gap, r.height + 2 * gap};
        addFrame(inner, band, {1, 1, 1, 1});
        addFrame({inner.x - band, inner.y - band, inner.width + 2 * band, inner.height + 2 * band}, dark, kInk);
        focusRing.reset();
    }
    const std::size_t quads = widgetVertices.size() / 4;  // the sky's among them
    glBindVertexArray(widgetVao);
    glBindBuffer(GL_ARRAY_BUFFER, widgetVertexBuffer);
    const auto bytes = static_cast<GLsizeiptr>(widgetVertices.size() * sizeof(WidgetVertex));
    if (bytes > widgetCapacity) widgetCapacity = std::max<GLsizeiptr>(bytes, widgetCapacity * 2);
    glBufferData(GL_ARRAY_BUFFER, widgetCapacity, nullptr, GL_DYNAMIC_DRAW);  // a fresh store, as above
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, widgetVertices.data());
    if (quads > widgetIndexQuads) {
        // The index list is the same for every frame: quads of four corners.
        widgetIndexQuads = std::max<std::size_t>(quads, widgetIndexQuads * 2);
        std::vector<std::uint32_t> indices(widgetIndexQuads * 6);
        for (std::size_t q = 0; q < widgetIndexQuads; ++q) {
            const auto v = static_cast<std::uint32_t>(q * 4);
            const std::uint32_t quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
            std::copy(std::begin(quad), std::end(quad), indices.begin() + static_cast<std::ptrdiff_t>(q * 6));
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, widgetIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    }
    glBindVertexArray(0);
}

void SceneRenderer::Impl::drawWidgets(int width, int height, RenderStats& stats) {
    const std::size_t quads = widgetVertices.size() / 4 - 1;  // the sky's quad is the world pass's
    stats.widgetQuads = static_cast<int>(quads);
    if (quads == 0) return;
    glBindVertexArray(widgetVao);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    // Program, texture and uniform are set only where they change
    // from one run of quads to the next.
    // The world pass left its own texture bound: the first run binds its own,
    // even a picture without one (0).
    GLuint boundTexture = std::numeric_limits<GLuint>::max();
    int distanceField = -1, program = -1;  // 0: flat, 1: textured
    bool widgetReady = false;
    for (const WidgetDraw& d : widgetDraws) {
        if (program != (d.flat ? 0 : 1)) {
            if (d.flat) {
                useFlat(width, height);
            } else {
                glUseProgram(widgetProgram);
                if (!widgetReady) {
                    glUniform2f(uScreen, static_cast<float>(width), static_cast<float>(height));
                    glUniform1i(uWidgetTexture, 0);
                }
                widgetReady = true;
            }
            program = d.flat ? 0 : 1;
        }
        if (!d.flat) {
            if (d.texture != boundTexture) glBindTexture(GL_TEXTURE_2D, d.texture);
            boundTexture = d.texture;
            if (distanceField != (d.distanceField ? 1 : 0)) glUniform1i(uDistanceField, d.distanceField ? 1 : 0);
            distanceField = d.distanceField ? 1 : 0;
        }
        glDrawElements(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::size_t>(d.firstIndex) * sizeof(std::uint32_t)));
        ++stats.drawCalls;
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
}

}  // namespace engine
