// The world pass: the scene's objects gathered into instanced batches (with
// the round contact shadows of physics bodies), drawn opaque first, then the
// background behind them, then the see-through ones.
#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/physics/physics.h"
#include "engine/render/mesh_renderer.h"
#include "renderer_state.h"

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

}  // namespace

void SceneRenderer::Impl::collect(const GameObject& object, const Affine& parent) {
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
        const Material* bendSource = shared ? shared : own;
        const Vec4 bend = bendSource ? bendSource->vector("_QOffset").value_or(Vec4{}) : Vec4{};
        GLuint texture = 0;
        if (mat && mat->texture)
            if (const PictureTexture* t = picture(mat->texture)) texture = t->texture;
        Batch& b = batchFor(meshKindFromName(r->mesh), texture, color.w < 0.999f);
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
        const float glow = mat ? mat->vector("_Glow").value_or(Vec4{}).x : 0.0f;
        in.bend[0] = bend.x, in.bend[1] = bend.y, in.bend[2] = glow, in.bend[3] = 0;
        if (body) shadows.push_back({world, {bend.x, bend.y}});
    }
    for (const auto& child : object.children()) collect(*child, world);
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
// not filled twice.
void SceneRenderer::Impl::drawSky(const Camera* cam) {
    const Color top = cam ? cam->backgroundColor : Camera{}.backgroundColor;
    const Color bottom = cam ? cam->backgroundColorBottom : Camera{}.backgroundColorBottom;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glUseProgram(skyProgram);
    glUniform3f(uSkyTopSky, top.x, top.y, top.z);
    glUniform3f(uSkyBottomSky, bottom.x, bottom.y, bottom.z);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void SceneRenderer::Impl::drawWorld(const View& view, int, int height, RenderStats& stats) {
    std::size_t total = 0;
    for (const Batch& b : batches) total += b.instances.size();
    stats.worldInstances = static_cast<int>(total);
    if (total == 0) {
        drawSky(camera);
        ++stats.drawCalls;
        return;
    }

    // One upload for every batch: opaque ones first, then the see-through ones.
    uploadScratch.clear();
    for (int pass = 0; pass < 2; ++pass)
        for (const Batch& b : batches)
            if (b.transparent == (pass == 1))
                uploadScratch.insert(uploadScratch.end(), b.instances.begin(), b.instances.end());
    const auto bytes = static_cast<GLsizeiptr>(uploadScratch.size() * sizeof(Instance));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    // A fresh store of the same size each frame: the driver need not wait for
    // the previous frame's draws to finish reading the old one.
    if (bytes > instanceCapacity) instanceCapacity = std::max<GLsizeiptr>(bytes, instanceCapacity * 2);
    glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, uploadScratch.data());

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

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glUseProgram(worldProgram);
    glUniformMatrix4fv(uViewProjection, 1, GL_FALSE, view.viewProjection.m);
    glUniform3f(uBendOrigin, view.bend.origin.x, view.bend.origin.y, view.bend.origin.z);
    glUniform3f(uBendAhead, view.bend.ahead.x, view.bend.ahead.y, view.bend.ahead.z);
    glUniform3f(uBendRight, view.bend.right.x, view.bend.right.y, view.bend.right.z);
    glUniform1f(uBendScale, kBendPerSquareUnit);
    glUniform1f(uBendFlat, kBendFlatDistance);
    glUniform3f(uLightDirection, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(uLightColor, lightColor.x * intensity, lightColor.y * intensity, lightColor.z * intensity);
    glUniform3f(uAmbient, ambient.x, ambient.y, ambient.z);
    glUniform3f(uEye, view.eye.x, view.eye.y, view.eye.z);
    glUniform3f(uSkyTop, skyTop.x, skyTop.y, skyTop.z);
    glUniform3f(uSkyBottom, skyBottom.x, skyBottom.y, skyBottom.z);
    glUniform2f(uFog, view.focusDistance * 1.45f, view.focusDistance * 2.6f);
    glUniform1f(uViewHeight, static_cast<float>(height));
    glUniform1i(uWorldTexture, 0);
    glUniform1f(uAlphaCut, 0.5f);
    glActiveTexture(GL_TEXTURE0);

    std::size_t first = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            drawSky(camera);
            ++stats.drawCalls;
            glUseProgram(worldProgram);
            glUniform1f(uAlphaCut, 0.0f);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        for (const Batch& b : batches) {
            if (b.transparent != (pass == 1) || b.instances.empty()) continue;
            const GpuMesh& m = meshes[static_cast<std::size_t>(b.mesh)];
            glBindVertexArray(m.vao);
            glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
            const std::size_t base = first * sizeof(Instance);
            for (GLuint a = 0; a < 5; ++a)
                glVertexAttribPointer(3 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<const void*>(base + a * 4 * sizeof(float)));
            glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture : whiteTexture);
            glUniform1f(uTextured, b.texture ? 1.0f : 0.0f);
            glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_SHORT, nullptr,
                                    static_cast<GLsizei>(b.instances.size()));
            ++stats.drawCalls;
            first += b.instances.size();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

}  // namespace engine
