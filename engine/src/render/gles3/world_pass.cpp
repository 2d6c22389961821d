// The world pass: the scene's objects gathered into instanced batches (with
// the round contact shadows of physics bodies), drawn opaque first (the path's
// tiles before the rest, so that what stands behind them is hidden before it
// is shaded), then the background where nothing was drawn, then the
// see-through ones. Objects outside the view are not sent, nor still objects
// shut inside a tile's column (the lowered walls).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "engine/core/object.h"
#include "engine/physics/physics.h"
#include "engine/render/mesh_renderer.h"
#include "gl_program.h"
#include "renderer_state.h"
#include "shaders.h"

namespace engine {

using namespace gles3;  // the renderer's own types (renderer_state.h)

namespace {

Affine compose(const Affine& parent, Vec3 localPosition, const Mat3& localRotation, Vec3 localScale) {
    Mat3 local = localRotation;
    for (int r = 0; r < 3; ++r) {
        local.m[r][0] *= localScale.x;
        local.m[r][1] *= localScale.y;
        local.m[r][2] *= localScale.z;
    }
    return {parent.linear * local, parent.linear * localPosition + parent.translation};
}

float determinant(const Mat3& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse by cofactors; nullopt for a flat placement.
std::optional<Mat3> inverse(const Mat3& a) {
    const float det = determinant(a);
    if (std::abs(det) < 1e-9f) return std::nullopt;
    const auto& m = a.m;
    Mat3 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The part of a tile that is solid all round: under its bevel, down to its
// foot (mesh_data.cpp).
constexpr float kColumnTop = -0.035f, kColumnFoot = -4.5f;

// Whether the box `box` placed by `placement` lies wholly inside the column
// of the tile placed by `column`. Both bend the same way (the same offset),
// and the bend moves each slice across the heading as one piece, so what is
// inside stays inside.
bool insideColumn(const MeshBox& box, const Affine& placement, const Affine& column) {
    const std::optional<Mat3> back = inverse(column.linear);
    if (!back) return false;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 local{box.centre.x + ((corner & 1) ? box.half.x : -box.half.x),
                         box.centre.y + ((corner & 2) ? box.half.y : -box.half.y),
                         box.centre.z + ((corner & 4) ? box.half.z : -box.half.z)};
        const Vec3 world = placement.linear * local + placement.translation;
        const Vec3 in = *back * (world - column.translation);
        if (std::abs(in.x) > 0.5f || std::abs(in.z) > 0.5f || in.y > kColumnTop || in.y < kColumnFoot) return false;
    }
    return true;
}

bool isColumn(const GameObject& object) {
    if (!object.activeSelf()) return false;
    auto* r = object.getComponent<MeshRenderer>();
    if (!r || meshKindFromName(r->mesh) != MeshKind::Tile) return false;
    for (const auto& c : object.components())
        if (c->asRigidbody()) return false;  // drawn eased: not where compose puts it
    const Material* mat = r->hasOwnMaterial() ? &r->material() : r->sharedMaterial;
    return !mat || (mat->color.w >= 0.999f && !mat->texture);
}

Vec2 bendOf(MeshRenderer& r) {
    const Material* shared = r.sharedMaterial;
    const Material* source = shared ? shared : (r.hasOwnMaterial() ? &r.material() : nullptr);
    const Vec4 b = source ? source->vector("_QOffset").value_or(Vec4{}) : Vec4{};
    return {b.x, b.y};
}

}  // namespace

void SceneRenderer::Impl::collect(const GameObject& object, const Affine& parent, const Columns* columns) {
    if (!object.activeSelf()) return;
    Affine world = compose(parent, object.localPosition(), object.localRotation(), object.localScale());
    const Rigidbody* body = nullptr;
    for (const auto& c : object.components()) {
        if (!body) body = c->asRigidbody();
        if (const auto* b = c->asRigidbody(); b && b->hasPreviousPosition) {
            body = b;
            // Drawn where the body was a fraction of a step ago: eased from
            // its previous fixed-step position to the current one.
            const Vec3 now = world.translation;
            world.translation = b->previousPosition + (now - b->previousPosition) * stepFraction;
        }
    }
    if (!camera)
        if (const auto* cam = object.getComponent<Camera>()) camera = cam;
    if (!light)
        if (const auto* l = object.getComponent<Light>()) light = l;
    if (auto* r = object.getComponent<MeshRenderer>()) {
        const Material* shared = r->sharedMaterial;
        const Material* own = r->hasOwnMaterial() ? &r->material() : nullptr;
        const Material* mat = own ? own : shared;
        const Color color = mat ? mat->color : Color{1, 1, 1, 1};
        // The bend belongs to the world: an object's own copy of a material
        // keeps following the offset written to the material it came from.
        const Vec2 bend = bendOf(*r);
        GLuint texture = 0;
        if (mat && mat->texture)
            if (const PictureTexture* t = picture(mat->texture)) texture = t->texture;
        const MeshKind kind = meshKindFromName(r->mesh);
        const bool transparent = color.w < 0.999f;
        bool hidden = false;
        if (columns && !body && !transparent && kind != MeshKind::Tile)
            for (int i = 0; i < columns->count && !hidden; ++i)
                hidden = columns->bends[static_cast<std::size_t>(i)].x == bend.x &&
                         columns->bends[static_cast<std::size_t>(i)].y == bend.y &&
                         insideColumn(meshBoxes[static_cast<std::size_t>(kind)], world,
                                      columns->placements[static_cast<std::size_t>(i)]);
        if (body) shadows.push_back({world, bend});
        if (hidden) {
            ++hiddenInColumns;
        } else {
            const bool twoSided = kind == MeshKind::Quad || determinant(world.linear) < 0;
            addInstance(batchFor(kind, texture, transparent, twoSided), world, color, bend,
                        mat ? mat->vector("_Glow").value_or(Vec4{}).x : 0.0f);
        }
    }
    // The still tile columns among the children, for the others to be tested against.
    Columns inside;
    for (const auto& child : object.children())
        if (inside.count < static_cast<int>(inside.placements.size()) && isColumn(*child)) {
            const auto i = static_cast<std::size_t>(inside.count++);
            inside.placements[i] = compose(world, child->localPosition(), child->localRotation(), child->localScale());
            inside.bends[i] = bendOf(*child->getComponent<MeshRenderer>());
        }
    for (const auto& child : object.children()) collect(*child, world, inside.count ? &inside : nullptr);
}

void SceneRenderer::Impl::addInstance(Batch& b, const Affine& world, const Color& color, Vec2 bend, float glow) {
    Instance& in = b.instances.emplace_back();
    for (int row = 0; row < 3; ++row) {
        in.row[row][0] = world.linear.m[row][0];
        in.row[row][1] = world.linear.m[row][1];
        in.row[row][2] = world.linear.m[row][2];
    }
    in.row[0][3] = world.translation.x;
    in.row[1][3] = world.translation.y;
    in.row[2][3] = world.translation.z;
    in.color[0] = color.x, in.color[1] = color.y, in.color[2] = color.z, in.color[3] = color.w;
    in.bend[0] = bend.x, in.bend[1] = bend.y, in.bend[2] = glow, in.bend[3] = 0;
}

Vec3 SceneRenderer::Impl::lightDirection() const {
    Vec3 d{0.28f, -0.78f, 0.56f};  // the default: from above, behind and left of the camera
    if (light) d = light->gameObject().worldRotation() * Vec3{0, 0, 1};
    return d * (1.0f / std::max(d.length(), 1e-6f));
}

void SceneRenderer::Impl::addShadows() {
    const Light defaults;
    const Light& l = light ? *light : defaults;
    if (!l.bodyShadows || shadows.empty()) return;
    Batch& b = batchFor(MeshKind::Quad, shadowTexture, true);
    const Vec3 towards = lightDirection();
    for (const ShadowCaster& s : shadows) {
        Vec3 at = s.placement.translation;
        const float above = at.y - l.shadowHeight;
        if (above < 0 || above > 2) continue;
        // Straight below, nudged a little the way the light goes: a contact
        // shadow that shows around the body from a camera above and behind.
        at = at + Vec3{towards.x, 0, towards.z} * 0.12f;
        // As wide as the body, smaller and fainter the higher it is.
        const Mat3& m = s.placement.linear;
        const float width = std::max(std::hypot(m.m[0][0], m.m[2][0]), std::hypot(m.m[0][2], m.m[2][2]));
        const float fade = std::clamp(1.2f - above * 0.45f, 0.0f, 1.0f);
        const float size = width * (0.7f + 0.6f * fade);
        Instance& in = b.instances.emplace_back();
        // The quad lies flat: its x along x, its y along z, facing up.
        const float rows[3][4] = {{size, 0, 0, at.x}, {0, 0, -size, l.shadowHeight + 0.01f}, {0, size, 0, at.z}};
        std::copy(&rows[0][0], &rows[0][0] + 12, &in.row[0][0]);
        in.color[0] = in.color[1] = in.color[2] = 1;
        in.color[3] = 0.42f * fade;
        in.bend[0] = s.bend.x, in.bend[1] = s.bend.y, in.bend[2] = 1, in.bend[3] = 0;  // unshaded
    }
}

// Drawn after the opaque world, behind it: the pixels the world covers are
// not filled twice. Its quad leads the widget vertices (addSky).
void SceneRenderer::Impl::drawSky(int width, int height) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    useFlat(width, height);
    glBindVertexArray(widgetVao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
}

namespace {

// The six planes of the view (a x + b y + c z + d >= 0 inside), from the
// clip-space rows of the view-projection matrix.
struct Plane {
    Vec3 normal;
    float offset;
};

std::array<Plane, 6> viewPlanes(const Mat4& vp) {
    auto row = [&](int r, float sign) {
        return std::array<float, 4>{sign * vp.m[r], sign * vp.m[4 + r], sign * vp.m[8 + r], sign * vp.m[12 + r]};
    };
    std::array<Plane, 6> planes;
    for (int i = 0; i < 6; ++i) {
        const auto a = row(3, 1), b = row(i / 2, i % 2 ? -1.0f : 1.0f);
        const Vec3 n{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
        const float length = std::max(n.length(), 1e-9f);
        planes[static_cast<std::size_t>(i)] = {n * (1 / length), (a[3] + b[3]) / length};
    }
    return planes;
}

// The bend's push at `ahead` units along the heading from its origin, per unit of offset.
float bendPush(float ahead) {
    const float d = std::max(0.0f, ahead - kBendFlatDistance);
    return d * d * kBendPerSquareUnit;
}

}  // namespace

void SceneRenderer::Impl::useWorld(WorldProgram& p, const View& view, bool fogged) {
    if (!p.program) {
        // Only opaque pictures in the world need it: made when first needed.
        const Result<GLuint> made = gles3::buildProgram(gles3::kWorldVertex, gles3::kWorldCutOutFragment);
        if (!made) return;
        locateWorld(p, *made);
    }
    const Color skyTop = camera ? camera->backgroundColor : Camera{}.backgroundColor;
    const Color skyBottom = camera ? camera->backgroundColorBottom : Camera{}.backgroundColorBottom;
    const Vec3 lightDir = lightDirection();
    Color lightColor = Light{}.color, ambient = Light{}.ambientColor;
    float intensity = Light{}.intensity;
    if (light) {
        lightColor = light->color;
        ambient = light->ambientColor;
        intensity = light->intensity;
    }
    glUseProgram(p.program);
    glUniformMatrix4fv(p.uViewProjection, 1, GL_FALSE, view.viewProjection.m);
    glUniform3f(p.uBendOrigin, view.bend.origin.x, view.bend.origin.y, view.bend.origin.z);
    glUniform3f(p.uBendAhead, view.bend.ahead.x, view.bend.ahead.y, view.bend.ahead.z);
    glUniform3f(p.uBendRight, view.bend.right.x, view.bend.right.y, view.bend.right.z);
    glUniform1f(p.uBendScale, kBendPerSquareUnit);
    glUniform1f(p.uBendFlat, kBendFlatDistance);
    glUniform3f(p.uLightDirection, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(p.uLightColor, lightColor.x * intensity, lightColor.y * intensity, lightColor.z * intensity);
    glUniform3f(p.uAmbient, ambient.x, ambient.y, ambient.z);
    glUniform3f(p.uEye, view.eye.x, view.eye.y, view.eye.z);
    glUniform3f(p.uSkyTop, skyTop.x, skyTop.y, skyTop.z);
    glUniform3f(p.uSkyBottom, skyBottom.x, skyBottom.y, skyBottom.z);
    glUniform2f(p.uFog, view.focusDistance * kFogStart, view.focusDistance * kFogEnd);
    glUniform1f(p.uFogged, fogged ? 1.0f : 0.0f);
    glUniform1i(p.uTexture, 0);
}

void SceneRenderer::Impl::drawWorld(const View& view, int width, int height, RenderStats& stats) {
    // Only what may show is sent: each object's box, as a ball around its
    // bent centre (grown by how much the bend differs across it), against
    // the view's planes. The farthest point sent tells whether fog shows.
    const std::array<Plane, 6> planes = viewPlanes(view.viewProjection);
    float farthest = 0;
    uploadScratch.clear();
    std::size_t total = 0;
    const auto send = [&](Batch& b) {
        b.drawn = 0;
        const MeshBox& box = meshBoxes[static_cast<std::size_t>(b.mesh)];
        for (const Instance& in : b.instances) {
            Affine placement;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) placement.linear.m[r][c] = in.row[r][c];
            placement.translation = {in.row[0][3], in.row[1][3], in.row[2][3]};
            const Vec3 centre = placement.linear * box.centre + placement.translation;
            float radius = 0;
            for (int c = 0; c < 3; ++c) {
                const Vec3 column{in.row[0][c], in.row[1][c], in.row[2][c]};
                const float half = c == 0 ? box.half.x : c == 1 ? box.half.y : box.half.z;
                radius += column.length() * half;
            }
            const Vec2 offset{in.bend[0], in.bend[1]};
            const float ahead = Vec3::dot(centre - view.bend.origin, view.bend.ahead);
            const float spread =
                std::max(bendPush(ahead + radius) - bendPush(ahead), bendPush(ahead) - bendPush(ahead - radius));
            radius += spread * std::sqrt(offset.x * offset.x + offset.y * offset.y);
            const Vec3 bent = view.bend.apply(centre, offset);
            bool inside = true;
            for (const Plane& p : planes)
                if (Vec3::dot(p.normal, bent) + p.offset < -radius) {
                    inside = false;
                    break;
                }
            if (!inside) {
                ++stats.outsideView;
                continue;
            }
            farthest = std::max(farthest, (bent - view.eye).length() + radius);
            uploadScratch.push_back(in);
            ++b.drawn;
        }
        total += b.drawn;
    };
    // Opaque first, the path's tiles leading; then the see-through ones.
    for (int pass = 0; pass < 3; ++pass)
        for (Batch& b : batches) {
            const int own = b.transparent ? 2 : b.mesh == MeshKind::Tile ? 0 : 1;
            if (own == pass) send(b);
        }
    stats.worldInstances = static_cast<int>(total);
    stats.hiddenInColumns = hiddenInColumns;
    if (total == 0) {
        drawSky(width, height);
        glDepthMask(GL_TRUE);  // the next frame's clear must reach the depth buffer
        ++stats.drawCalls;
        return;
    }
    const auto bytes = static_cast<GLsizeiptr>(uploadScratch.size() * sizeof(Instance));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    // A fresh store of the same size each frame: the driver need not wait for
    // the previous frame's draws to finish reading the old one.
    if (bytes > instanceCapacity) instanceCapacity = std::max<GLsizeiptr>(bytes, instanceCapacity * 2);
    glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, uploadScratch.data());

    // Fog that starts beyond everything drawn changes no pixel: left out.
    const bool fogged = farthest > view.focusDistance * kFogStart;
    stats.fogged = fogged;

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // the world's frame is left-handed: outward faces turn clockwise on screen
    glActiveTexture(GL_TEXTURE0);
    // State is set only where it changes from one batch to the next: in a
    // browser every call crosses into script and is checked there.
    WorldProgram* current = nullptr;
    // The programs whose uniforms were set this frame: after the sky they
    // are used again as they are.
    bool ready[2] = {false, false};  // plain, cut-out
    GLuint boundVao = 0, boundTexture = 0;
    int textured = -1;  // the current program's uTextured; -1: not known
    bool culling = false;
    glDisable(GL_CULL_FACE);
    std::size_t first = 0;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) {
            if (culling) glDisable(GL_CULL_FACE);
            culling = false;
            drawSky(width, height);
            boundVao = widgetVao;
            ++stats.drawCalls;
            current = nullptr;
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        for (const Batch& b : batches) {
            const int own = b.transparent ? 2 : b.mesh == MeshKind::Tile ? 0 : 1;
            if (own != pass || b.drawn == 0) continue;
            // Opaque pictures cut their see-through texels out; the rest needs no discard.
            WorldProgram& wanted = !b.transparent && b.texture ? cutOut : plain;
            if (current != &wanted) {
                const int slot = &wanted == &plain ? 0 : 1;
                if (ready[slot]) {
                    glUseProgram(wanted.program);
                } else {
                    useWorld(wanted, view, fogged);
                    ready[slot] = wanted.program != 0;
                }
                current = &wanted;
                textured = -1;
            }
            if (!wanted.program) continue;
            const GpuMesh& m = meshes[static_cast<std::size_t>(b.mesh)];
            if (boundVao != m.vao) glBindVertexArray(m.vao);
            boundVao = m.vao;
            // The instance buffer is still bound to GL_ARRAY_BUFFER from the
            // upload above (a vertex array does not hold that binding).
            const std::size_t base = first * sizeof(Instance);
            for (GLuint a = 0; a < 5; ++a)
                glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<const void*>(base + a * 4 * sizeof(float)));
            const GLuint texture = b.texture ? b.texture : whiteTexture;
            if (boundTexture != texture) glBindTexture(GL_TEXTURE_2D, texture);
            boundTexture = texture;
            if (textured != (b.texture ? 1 : 0)) glUniform1i(wanted.uTextured, b.texture ? 1 : 0);
            textured = b.texture ? 1 : 0;
            const bool cull = !(b.twoSided || b.mesh == MeshKind::Quad);
            if (cull != culling) {
                if (cull)
                    glEnable(GL_CULL_FACE);
                else
                    glDisable(GL_CULL_FACE);
            }
            culling = cull;
            glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_SHORT, nullptr,
                                    static_cast<GLsizei>(b.drawn));
            ++stats.drawCalls;
            first += b.drawn;
        }
    }
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

}  // namespace engine
