// The renderer's state, shared by its files: scene_renderer.cpp (set-up and
// the frame), world_pass.cpp (objects, shadows, the sky) and widget_pass.cpp
// (the interface on top). Private to the renderer.
#pragma once

#include <GLES3/gl3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../font_atlas.h"
#include "../mesh_data.h"
#include "engine/core/assets.h"
#include "engine/core/math.h"
#include "engine/core/result.h"
#include "engine/render/camera.h"
#include "engine/render/scene_renderer.h"
#include "engine/ui/layout.h"

namespace engine {

class GameObject;

namespace gles3 {

// One object of the world pass: its placement, colour and bend, as the
// world shader reads them per instance (locations 3 to 7).
struct Instance {
    float row[3][4];
    float color[4];
    float bend[4];
};
static_assert(sizeof(Instance) == 20 * sizeof(float));

// The objects drawn by one instanced call: one mesh, texture, blend mode and
// culling. Closed meshes in placements that keep their winding are drawn
// with back faces culled; the quad and mirrored placements from both sides.
struct Batch {
    MeshKind mesh = MeshKind::Cube;
    GLuint texture = 0;
    bool transparent = false;
    bool twoSided = false;
    std::vector<Instance> instances;
    std::size_t drawn = 0;  // of the instances, those inside the view this frame
};

// A mesh's box in its own space: centre and half sizes.
struct MeshBox {
    Vec3 centre;
    Vec3 half;
};

// A world program's uniforms (the plain and the cut-out one share their names).
struct WorldProgram {
    GLuint program = 0;
    GLint uViewProjection = -1, uBendOrigin = -1, uBendAhead = -1, uBendRight = -1, uBendScale = -1, uBendFlat = -1;
    GLint uLightDirection = -1, uLightColor = -1, uAmbient = -1, uEye = -1, uSkyTop = -1, uSkyBottom = -1, uFog = -1,
          uFogged = -1, uTextured = -1, uTexture = -1;
};

// A widget quad's corner in window pixels, y down.
struct WidgetVertex {
    float x, y, u, v;
    float color[4];
};

// The quads drawn by one call of the widget pass: one texture in a row, or
// flat colour (no texture: the flat program).
struct WidgetDraw {
    bool flat;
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
    int width = 0, height = 0;  // texels
    // Texels outside the four `corner` x `corner` squares at its corners are
    // all `flatColor` (0..1): those parts are drawn flat, without a texture
    // read. corner < 0: the picture is not one-coloured outside its corners.
    int corner = -1;
    float flatColor[4] = {0, 0, 0, 0};
};

// An affine placement: linear part (rotation times scale) and translation.
struct Affine {
    Mat3 linear;
    Vec3 translation;
};

}  // namespace gles3

struct SceneRenderer::Impl {
    using Affine = gles3::Affine;
    using Batch = gles3::Batch;
    using GpuMesh = gles3::GpuMesh;
    using Instance = gles3::Instance;
    using PictureTexture = gles3::PictureTexture;
    using WidgetDraw = gles3::WidgetDraw;
    using WidgetVertex = gles3::WidgetVertex;

    using MeshBox = gles3::MeshBox;
    using WorldProgram = gles3::WorldProgram;

    // The plain world program, and the cut-out one, made when an opaque
    // picture is first drawn in the world.
    WorldProgram plain, cutOut;
    GLuint flatProgram = 0, widgetProgram = 0;
    GLint uFlatScreen = -1;
    GLint uScreen = -1, uWidgetTexture = -1, uDistanceField = -1;
    std::array<GpuMesh, static_cast<std::size_t>(MeshKind::Count)> meshes{};
    std::array<MeshBox, static_cast<std::size_t>(MeshKind::Count)> meshBoxes{};
    GLuint instanceBuffer = 0;
    GLsizeiptr instanceCapacity = 0;  // bytes
    GLuint whiteTexture = 0;
    GLuint shadowTexture = 0;  // a soft round spot, black with falling alpha
    GLuint fontTexture = 0;
    FontAtlas font;
    GLuint widgetVao = 0, widgetVertexBuffer = 0, widgetIndexBuffer = 0;
    GLsizeiptr widgetCapacity = 0;  // bytes of vertices
    std::size_t widgetIndexQuads = 0;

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
    // The programs, meshes, textures and buffers; the font from `assetDir`.
    Status init(const std::filesystem::path& assetDir);
    Batch& batchFor(MeshKind mesh, GLuint texture, bool transparent, bool twoSided = false);
    const PictureTexture* picture(const Picture* p);
    // The world (world_pass.cpp). `columns` are the tile columns among the
    // object's siblings: a still object wholly inside one is not drawn.
    struct Columns {
        std::array<Affine, 4> placements;
        std::array<Vec2, 4> bends;
        int count = 0;
    };
    void collect(const GameObject& object, const Affine& parent, const Columns* columns);
    void addInstance(Batch& b, const Affine& world, const Color& color, Vec2 bend, float glow);
    int hiddenInColumns = 0;  // this frame
    // Uses `p` (the cut-out program made first if need be) with this frame's uniforms.
    void useWorld(WorldProgram& p, const View& view, bool fogged);
    static void locateWorld(WorldProgram& p, GLuint program);
    // The fog runs from this many focus distances from the eye to that many.
    static constexpr float kFogStart = 1.45f, kFogEnd = 2.6f;
    // The round shadows of the bodies noted by collect, once the light is known.
    void addShadows();
    Vec3 lightDirection() const;  // the way the light travels, unit
    // The opaque world, the background behind it, then the see-through world.
    void drawWorld(const View& view, int width, int height, RenderStats& stats);
    // The background: the widget vertices' first quad (addSky), flat, at the
    // far plane behind what was drawn.
    void drawSky(int width, int height);
    // Widgets (widget_pass.cpp). The frame's widget vertices are made and
    // sent before the world is drawn: the sky's quad leads them.
    void addSky(const Camera* cam, int width, int height);
    void collectWidgets(const GameObject& object, const ScreenRect& parent, float scale);
    void uploadWidgets();
    // A flat quad in window pixels.
    void addFlat(float x0, float y0, float x1, float y1, const Color& color);
    void useFlat(int width, int height);
    bool flatReady = false;  // the flat program's uniforms are set this frame
    void addQuad(GLuint texture, bool distanceField, float x0, float y0, float x1, float y1, float u0, float v0,
                 float u1, float v1, const Color& color, bool flat = false);
    void addImage(const PictureTexture& picture, const ScreenRect& r, const Color& color);
    // A band of `thickness` pixels around the outside of `r`.
    void addFrame(const ScreenRect& r, float thickness, const Color& color);
    // The focused button's drawn rectangle and the layout's scale, found while
    // collecting the widgets: its ring goes over every widget.
    struct FocusRing {
        ScreenRect rect;
        float scale = 0;
    };
    std::optional<FocusRing> focusRing;
    void addText(std::string_view text, const ScreenRect& r, const Color& color, bool shadow);
    void drawWidgets(int width, int height, RenderStats& stats);
};

}  // namespace engine
