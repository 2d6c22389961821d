// The ES 3.0 renderer. Uses only what WebGL 2 offers as well: vertex array
// objects, instanced draws, GLSL ES 3.00; no desktop GL calls.
#include "engine/render/scene_renderer.h"

#include <GLES3/gl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "../font_atlas.h"
#include "../mesh_data.h"
#include "engine/core/world.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "gl_program.h"

namespace engine {

namespace {

// ---- shaders ---------------------------------------------------------------

constexpr const char* kWorldVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aRow0;   // the placement's rows (3x4)
layout(location = 4) in vec4 aRow1;
layout(location = 5) in vec4 aRow2;
layout(location = 6) in vec4 aColor;
layout(location = 7) in vec4 aBend;   // xy: the material's _QOffset; z: its _Glow
uniform mat4 uViewProjection;
uniform vec3 uBendOrigin;
uniform vec3 uBendAhead;
uniform vec3 uBendRight;
uniform float uBendScale;
uniform float uBendFlat;
out vec3 vNormal;
out vec3 vWorld;
out vec2 vUv;
out vec4 vColor;
out float vGlow;
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vec3 world = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
    // Normals by the cofactor matrix: correct under any scale, even a flat one.
    vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
    vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
    vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
    vNormal = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1)) * aNormal;
    float d = max(0.0, dot(world - uBendOrigin, uBendAhead) - uBendFlat);
    float k = d * d * uBendScale;
    world += uBendRight * (aBend.x * k) + vec3(0.0, aBend.y * k, 0.0);
    vWorld = world;
    vUv = aUv;
    vColor = aColor;
    vGlow = aBend.z;
    gl_Position = uViewProjection * vec4(world, 1.0);
}
)";

constexpr const char* kWorldFragment = R"(#version 300 es
precision highp float;
in vec3 vNormal;
in vec3 vWorld;
in vec2 vUv;
in vec4 vColor;
in float vGlow;                 // 1: shines by itself, unshaded
uniform vec3 uLightDirection;   // the way the light travels, unit
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
uniform vec3 uSkyTop;
uniform vec3 uSkyBottom;
uniform vec2 uFog;              // start and end distance from the eye
uniform float uViewHeight;      // pixels
uniform sampler2D uTexture;
uniform float uTextured;
uniform float uAlphaCut;        // opaque pass: a picture's see-through texels are cut out
out vec4 outColor;
void main() {
    vec3 n = normalize(vNormal);
    vec4 base = vColor * mix(vec4(1.0), texture(uTexture, vUv), uTextured);
    if (base.a < uAlphaCut) discard;
    float diffuse = max(dot(n, -uLightDirection), 0.0);
    vec3 ambient = uAmbient * (0.85 + 0.15 * n.y);
    vec3 toEye = normalize(uEye - vWorld);
    vec3 halfway = normalize(toEye - uLightDirection);
    float h = max(dot(n, halfway), 0.0);
    float h8 = h * h; h8 *= h8; h8 *= h8;
    float specular = h8 * h8 * h8 * h8 * h8 * 0.22;  // h^40 by multiplications: cheap on software rasterisers
    vec3 lit = base.rgb * (ambient + uLightColor * diffuse) + uLightColor * specular;
    // Below the path's surface things darken with depth, so columns read as deep.
    lit *= clamp(1.0 + min(vWorld.y, 0.0) * 0.12, 0.45, 1.0);
    lit = mix(lit, base.rgb, clamp(vGlow, 0.0, 1.0));
    vec3 sky = mix(uSkyBottom, uSkyTop, clamp(gl_FragCoord.y / uViewHeight, 0.0, 1.0));
    float fog = smoothstep(uFog.x, uFog.y, distance(uEye, vWorld));
    outColor = vec4(mix(lit, sky, fog), base.a);
}
)";

constexpr const char* kSkyVertex = R"(#version 300 es
out float vHeight;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vHeight = p.y * 0.5 + 0.5;
    gl_Position = vec4(p, 1.0, 1.0);  // at the far plane: only where nothing was drawn
}
)";

constexpr const char* kSkyFragment = R"(#version 300 es
precision mediump float;
in float vHeight;
uniform vec3 uSkyTop;
uniform vec3 uSkyBottom;
out vec4 outColor;
void main() { outColor = vec4(mix(uSkyBottom, uSkyTop, clamp(vHeight, 0.0, 1.0)), 1.0); }
)";

constexpr const char* kWidgetVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;  // window pixels, y down
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* kWidgetFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uDistanceField;  // 1: the texture is the font's distance atlas
out vec4 outColor;
void main() {
    if (uDistanceField == 1) {
        float d = texture(uTexture, vUv).r;
        float w = max(fwidth(d) * 0.75, 1.0 / 255.0);
        outColor = vec4(vColor.rgb, vColor.a * smoothstep(0.5 - w, 0.5 + w, d));
    } else {
        outColor = texture(uTexture, vUv) * vColor;
    }
}
)";

// ---- per-frame data ----------------------------------------------------------

struct Instance {
    float row[3][4];
    float color[4];
    float bend[4];
};
static_assert(sizeof(Instance) == 20 * sizeof(float));

struct Batch {
    MeshKind mesh = MeshKind::Cube;
    GLuint texture = 0;
    bool transparent = false;
    std::vector<Instance> instances;
};

struct WidgetVertex {
    float x, y, u, v;
    float color[4];
};

struct WidgetDraw {
    GLuint texture;
    bool distanceField;
    GLsizei firstIndex;
    GLsizei indexCount;
};

struct GpuMesh {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei indexCount = 0;
};

struct PictureTexture {
    GLuint texture = 0;
    float luma = 1;
    bool sliced = true;  // drawn in nine parts (files: panels, buttons); run-time pictures are drawn whole
};

// An affine placement: linear part (rotation times scale) and translation.
struct Affine {
    Mat3 linear;
    Vec3 translation;
};

Affine compose(const Affine& parent, Vec3 localPosition, const Mat3& localRotation, Vec3 localScale) {
    Mat3 local = localRotation;
    for (int r = 0; r < 3; ++r) {
        local.m[r][0] *= localScale.x;
        local.m[r][1] *= localScale.y;
        local.m[r][2] *= localScale.z;
    }
    return {parent.linear * local, parent.linear * localPosition + parent.translation};
}

constexpr Color kInk{0.16f, 0.17f, 0.21f, 1};
constexpr Color kPaper{1, 1, 1, 1};

}  // namespace

struct SceneRenderer::Impl {
    GLuint worldProgram = 0, skyProgram = 0, widgetProgram = 0;
    GLint uViewProjection = -1, uBendOrigin = -1, uBendAhead = -1, uBendRight = -1, uBendScale = -1, uBendFlat = -1;
    GLint uLightDirection = -1, uLightColor = -1, uAmbient = -1, uEye = -1, uSkyTop = -1, uSkyBottom = -1, uFog = -1,
          uViewHeight = -1, uTextured = -1, uWorldTexture = -1, uAlphaCut = -1;
    GLint uSkyTopSky = -1, uSkyBottomSky = -1;
    GLint uScreen = -1, uWidgetTexture = -1, uDistanceField = -1;
    std::array<GpuMesh, static_cast<std::size_t>(MeshKind::Count)> meshes{};
    GLuint instanceBuffer = 0;
    GLsizeiptr instanceCapacity = 0;  // bytes
    GLuint emptyVao = 0;
    GLuint whiteTexture = 0;
    GLuint shadowTexture = 0;  // a soft round spot, black with falling alpha
    GLuint fontTexture = 0;
    FontAtlas font;
    GLuint widgetVao = 0, widgetVertexBuffer = 0, widgetIndexBuffer = 0;
    GLsizeiptr widgetCapacity = 0;  // bytes of vertices
    std::size_t widgetIndexQuads = 0;
    std::filesystem::path assetDir;

    std::vector<Batch> batches;
    struct ShadowCaster {
        Affine placement;
        Vec2 bend;
    };
    std::vector<ShadowCaster> shadows;
    std::vector<Instance> uploadScratch;
    std::vector<WidgetVertex> widgetVertices;
    std::vector<WidgetDraw> widgetDraws;
    std::unordered_map<const Picture*, PictureTexture> pictures;
    std::size_t assetPicturesSeen = 0;  // how many of the assets' pictures were loaded ahead

    const Camera* camera = nullptr;
    const Light* light = nullptr;
    float stepFraction = 1;

    ~Impl();
    bool init(std::string& error);
    Batch& batchFor(MeshKind mesh, GLuint texture, bool transparent);
    const PictureTexture* picture(const Picture* p);
    void collect(const GameObject& object, const Affine& parent);
    // The round shadows of the bodies noted by collect, once the light is known.
    void addShadows();
    Vec3 lightDirection() const;  // the way the light travels, unit
    // The opaque world, the background behind it, then the see-through world.
    void drawWorld(const View& view, int width, int height, RenderStats& stats);
    void drawSky(const Camera* cam);
    // Widgets.
    void collectWidgets(const GameObject& object, const ScreenRect& parent, float scale);
    void addQuad(GLuint texture, bool distanceField, float x0, float y0, float x1, float y1, float u0, float v0,
                 float u1, float v1, const Color& color);
    void addImage(const PictureTexture& picture, const ScreenRect& r, const Color& color);
    void addText(std::string_view text, const ScreenRect& r, const Color& color, bool shadow);
    void drawWidgets(int width, int height, RenderStats& stats);
};

SceneRenderer::Impl::~Impl() {
    for (GpuMesh& m : meshes) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vertices);
        glDeleteBuffers(1, &m.indices);
    }
    for (auto& [p, t] : pictures) glDeleteTextures(1, &t.texture);
    const GLuint textures[] = {whiteTexture, fontTexture, shadowTexture};
    glDeleteTextures(3, textures);
    const GLuint buffers[] = {instanceBuffer, widgetVertexBuffer, widgetIndexBuffer};
    glDeleteBuffers(3, buffers);
    const GLuint arrays[] = {emptyVao, widgetVao};
    glDeleteVertexArrays(2, arrays);
    glDeleteProgram(worldProgram);
    glDeleteProgram(skyProgram);
    glDeleteProgram(widgetProgram);
}

bool SceneRenderer::Impl::init(std::string& error) {
    worldProgram = gles3::buildProgram(kWorldVertex, kWorldFragment, error);
    if (!worldProgram) return false;
    skyProgram = gles3::buildProgram(kSkyVertex, kSkyFragment, error);
    if (!skyProgram) return false;
    widgetProgram = gles3::buildProgram(kWidgetVertex, kWidgetFragment, error);
    if (!widgetProgram) return false;

    auto at = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
    uViewProjection = at(worldProgram, "uViewProjection");
    uBendOrigin = at(worldProgram, "uBendOrigin");
    uBendAhead = at(worldProgram, "uBendAhead");
    uBendRight = at(worldProgram, "uBendRight");
    uBendScale = at(worldProgram, "uBendScale");
    uBendFlat = at(worldProgram, "uBendFlat");
    uLightDirection = at(worldProgram, "uLightDirection");
    uLightColor = at(worldProgram, "uLightColor");
    uAmbient = at(worldProgram, "uAmbient");
    uEye = at(worldProgram, "uEye");
    uSkyTop = at(worldProgram, "uSkyTop");
    uSkyBottom = at(worldProgram, "uSkyBottom");
    uFog = at(worldProgram, "uFog");
    uViewHeight = at(worldProgram, "uViewHeight");
    uTextured = at(worldProgram, "uTextured");
    uAlphaCut = at(worldProgram, "uAlphaCut");
    uWorldTexture = at(worldProgram, "uTexture");
    uSkyTopSky = at(skyProgram, "uSkyTop");
    uSkyBottomSky = at(skyProgram, "uSkyBottom");
    uScreen = at(widgetProgram, "uScreen");
    uWidgetTexture = at(widgetProgram, "uTexture");
    uDistanceField = at(widgetProgram, "uDistanceField");

    glGenBuffers(1, &instanceBuffer);
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const MeshData data = buildMesh(static_cast<MeshKind>(k));
        GpuMesh& m = meshes[k];
        glGenVertexArrays(1, &m.vao);
        glBindVertexArray(m.vao);
        glGenBuffers(1, &m.vertices);
        glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                     data.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              reinterpret_cast<const void*>(offsetof(MeshVertex, uv)));
        for (GLuint a = 3; a <= 7; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        glGenBuffers(1, &m.indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint16_t)),
                     data.indices.data(), GL_STATIC_DRAW);
        m.indexCount = static_cast<GLsizei>(data.indices.size());
    }
    glBindVertexArray(0);
    glGenVertexArrays(1, &emptyVao);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    constexpr int kShadowSize = 64;
    std::vector<std::uint8_t> spot(kShadowSize * kShadowSize * 4, 0);
    for (int y = 0; y < kShadowSize; ++y)
        for (int x = 0; x < kShadowSize; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kShadowSize * 2 - 1;
            const float v = (static_cast<float>(y) + 0.5f) / kShadowSize * 2 - 1;
            const float fall = std::max(0.0f, 1 - (u * u + v * v));
            spot[static_cast<std::size_t>((y * kShadowSize + x) * 4 + 3)] =
                static_cast<std::uint8_t>(255 * fall * fall);
        }
    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kShadowSize, kShadowSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, spot.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    if (!font.load(assetDir / "fonts" / "DejaVuSans-Bold.ttf", error)) return false;
    glGenTextures(1, &fontTexture);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font.width(), font.height(), 0, GL_RED, GL_UNSIGNED_BYTE,
                 font.pixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Room for a busy frame from the start, so that objects, effects and
    // shadows that first show up later take no allocation then.
    for (std::size_t k = 0; k < meshes.size(); ++k)
        for (bool transparent : {false, true})
            batchFor(static_cast<MeshKind>(k), 0, transparent).instances.reserve(256);
    batchFor(MeshKind::Quad, shadowTexture, true).instances.reserve(16);
    uploadScratch.reserve(4096);
    shadows.reserve(16);
    widgetVertices.reserve(2048);
    widgetDraws.reserve(128);

    glGenVertexArrays(1, &widgetVao);
    glBindVertexArray(widgetVao);
    glGenBuffers(1, &widgetVertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, widgetVertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(WidgetVertex), reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(WidgetVertex),
                          reinterpret_cast<const void*>(offsetof(WidgetVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(WidgetVertex),
                          reinterpret_cast<const void*>(offsetof(WidgetVertex, color)));
    glGenBuffers(1, &widgetIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, widgetIndexBuffer);
    glBindVertexArray(0);
    return true;
}

Batch& SceneRenderer::Impl::batchFor(MeshKind mesh, GLuint texture, bool transparent) {
    for (Batch& b : batches)
        if (b.mesh == mesh && b.texture == texture && b.transparent == transparent) return b;
    Batch& b = batches.emplace_back();
    b.mesh = mesh;
    b.texture = texture;
    b.transparent = transparent;
    b.instances.reserve(64);
    return b;
}

const PictureTexture* SceneRenderer::Impl::picture(const Picture* p) {
    if (!p) return nullptr;
    if (auto it = pictures.find(p); it != pictures.end()) return it->second.texture ? &it->second : nullptr;
    // Loaded on first use; a picture that cannot be read is remembered as such.
    std::string error;
    PictureTexture t;
    t.sliced = !p->pixels;
    if (p->pixels)
        t.texture = gles3::loadTexture(p->pixels->rgba.data(), p->pixels->width, p->pixels->height, &t.luma);
    else
        t.texture = gles3::loadTexture(p->file.string(), error, &t.luma);
    auto [it, inserted] = pictures.emplace(p, t);
    return it->second.texture ? &it->second : nullptr;
}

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

// ---- widgets -----------------------------------------------------------------

void SceneRenderer::Impl::addQuad(GLuint texture, bool distanceField, float x0, float y0, float x1, float y1, float u0,
                                  float v0, float u1, float v1, const Color& color) {
    if (widgetDraws.empty() || widgetDraws.back().texture != texture ||
        widgetDraws.back().distanceField != distanceField) {
        const auto firstIndex = static_cast<GLsizei>(widgetVertices.size() / 4 * 6);
        widgetDraws.push_back({texture, distanceField, firstIndex, 0});
    }
    widgetDraws.back().indexCount += 6;
    const float c[4] = {color.x, color.y, color.z, color.w};
    widgetVertices.push_back({x0, y0, u0, v0, {c[0], c[1], c[2], c[3]}});
    widgetVertices.push_back({x1, y0, u1, v0, {c[0], c[1], c[2], c[3]}});
    widgetVertices.push_back({x1, y1, u1, v1, {c[0], c[1], c[2], c[3]}});
    widgetVertices.push_back({x0, y1, u0, v1, {c[0], c[1], c[2], c[3]}});
}

// Nine slices: the picture's corners keep their shape when the rectangle is
// not square (a wide button keeps round ends).
void SceneRenderer::Impl::addImage(const PictureTexture& picture, const ScreenRect& r, const Color& color) {
    const GLuint texture = picture.texture;
    const float kBorder = picture.sliced ? 0.3f : 0;  // of the picture's side
    const float corner = std::min({r.width, r.height}) * kBorder;
    const float xs[4] = {r.x, r.x + corner, r.x + r.width - corner, r.x + r.width};
    const float ys[4] = {r.y, r.y + corner, r.y + r.height - corner, r.y + r.height};
    const float us[4] = {0, kBorder, 1 - kBorder, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (xs[i + 1] - xs[i] <= 0.01f || ys[j + 1] - ys[j] <= 0.01f) continue;
            addQuad(texture, false, xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], us[j], us[i + 1], us[j + 1], color);
        }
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
            if (g.width > 0) {
                const float x0 = pen + g.left * scale, y0 = baseline + g.top * scale + dy;
                addQuad(fontTexture, true, x0, y0, x0 + g.width * scale, y0 + g.height * scale, g.u0, g.v0, g.u1, g.v1,
                        c);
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
    }
    for (const auto& child : object.children()) collectWidgets(*child, rect, scale);
}

void SceneRenderer::Impl::drawWidgets(int width, int height, RenderStats& stats) {
    const std::size_t quads = widgetVertices.size() / 4;
    stats.widgetQuads = static_cast<int>(quads);
    if (quads == 0) return;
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
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(widgetProgram);
    glUniform2f(uScreen, static_cast<float>(width), static_cast<float>(height));
    glUniform1i(uWidgetTexture, 0);
    glActiveTexture(GL_TEXTURE0);
    for (const WidgetDraw& d : widgetDraws) {
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glUniform1i(uDistanceField, d.distanceField ? 1 : 0);
        glDrawElements(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::size_t>(d.firstIndex) * sizeof(std::uint32_t)));
        ++stats.drawCalls;
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
}

// ---- the renderer ------------------------------------------------------------

SceneRenderer::SceneRenderer() : impl_(std::make_unique<Impl>()) {}
SceneRenderer::~SceneRenderer() = default;

bool SceneRenderer::init(const std::filesystem::path& assetDir, std::string& error) {
    impl_->assetDir = assetDir;
    if (!impl_->init(error)) {
        error = "renderer: " + error;
        return false;
    }
    return true;
}

void SceneRenderer::draw(const Scene& scene, int width, int height, float stepFraction) {
    Impl& d = *impl_;
    stats_ = {};
    if (width <= 0 || height <= 0) return;
    d.camera = nullptr;
    d.light = nullptr;
    d.stepFraction = std::clamp(stepFraction, 0.0f, 1.0f);
    // Every picture the assets hold becomes a texture before it is first
    // shown, so that a widget switched on mid-run neither decodes a file nor
    // allocates in its frame.
    if (const auto& all = scene.world().assets().pictures(); all.size() != d.assetPicturesSeen) {
        for (const auto& entry : all) d.picture(entry.second.get());
        d.assetPicturesSeen = all.size();
    }
    for (Batch& b : d.batches) b.instances.clear();
    d.shadows.clear();
    for (const auto& root : scene.roots()) d.collect(*root, Affine{});
    d.addShadows();

    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (d.camera) {
        const GameObject& o = d.camera->gameObject();
        lastView_ = makeView(*d.camera, o.position(), o.worldRotation(), aspect);
        d.drawWorld(*lastView_, width, height, stats_);
    } else {
        lastView_.reset();
        d.drawSky(nullptr);
        ++stats_.drawCalls;
    }

    d.widgetVertices.clear();
    d.widgetDraws.clear();
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const float scale = layoutScale(w, h, scene.world().referenceSize());
    if (scale > 0)
        for (const auto& root : scene.roots()) d.collectWidgets(*root, canvasRect(w, h), scale);
    d.drawWidgets(width, height, stats_);
}

void SceneRenderer::draw(World& world, int width, int height) {
    draw(world.scene(), width, height, world.physicsStepFraction());
}

void readPixels(int width, int height, std::vector<std::uint8_t>& rgba) {
    const auto row = static_cast<std::size_t>(width) * 4;
    rgba.resize(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL reads bottom-up; turn the rows over.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                         rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)),
                         rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y)));
}

bool writePng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string& error) {
    if (width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = "no picture to write";
        return false;
    }
    if (!stbi_write_png(file.string().c_str(), width, height, 4, rgba.data(), width * 4)) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace engine
