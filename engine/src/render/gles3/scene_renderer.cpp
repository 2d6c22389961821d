// The ES 3.0 renderer: its set-up and one frame (the world pass is in
// world_pass.cpp, the widget pass in widget_pass.cpp). Uses only what WebGL 2
// offers as well: vertex array objects, instanced draws, GLSL ES 3.00; no
// desktop GL calls.
#include "engine/render/scene_renderer.h"

#include <algorithm>
#include <cstddef>
#include <thread>

#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "gl_program.h"
#include "renderer_state.h"
#include "shaders.h"
#include "texture.h"

namespace engine {

using namespace gles3;  // the renderer's own types (renderer_state.h)

// GL ignores the name 0 when deleting, so a mesh slot that init never reached and a picture whose
// load failed (texture 0) need no test here. The context that made these objects must still be
// current.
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
    glDeleteProgram(plain.program);
    glDeleteProgram(cutOut.program);
    glDeleteProgram(skyProgram);
    glDeleteProgram(widgetProgram);
    glDeleteSamplers(1, &magnifySampler);
}

// Needs a current GL context. Each object goes into a member as soon as it is made, so a return on
// a failed program or font leaves the earlier ones for ~Impl to delete.
Status SceneRenderer::Impl::init(const std::filesystem::path& assetDir) {
    // The font's atlas is read and decoded on a thread of its own while the
    // driver compiles the programs here.
    const std::filesystem::path fontFile = assetDir / "fonts" / "DejaVuSans-Bold.ttf";
    // Declared ahead of the thread and its joiner, so that it outlives both: the thread writes to
    // it by reference until it is joined.
    Status fontLoaded;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // Without pthreads a web build cannot start the reader, so the load runs in line and the join
    // further down is compiled out as well.
    fontLoaded = font.load(fontFile);
#else
    std::thread fontReader([&] { fontLoaded = font.load(fontFile); });
    // Destroying a std::thread that is still joinable ends the process, which the early returns
    // for failed programs would otherwise cause. Being declared after fontReader, this guard is
    // destroyed first and joins it. On the normal path the join below has already run, and
    // joinable() is false.
    struct JoinedOnReturn {
        std::thread& t;
        ~JoinedOnReturn() {
            if (t.joinable()) t.join();
        }
    } joinedOnReturn{fontReader};
#endif
    const Result<GLuint> made = gles3::buildProgram(gles3::kWorldVertex, gles3::kWorldFragment);
    if (!made) return Error{made.error()};
    locateWorld(plain, *made);
    const Result<GLuint> sky = gles3::buildProgram(gles3::kSkyVertex, gles3::kSkyFragment);
    if (!sky) return Error{sky.error()};
    skyProgram = *sky;
    const Result<GLuint> widget = gles3::buildProgram(gles3::kWidgetVertex, gles3::kWidgetFragment);
    if (!widget) return Error{widget.error()};
    widgetProgram = *widget;

    auto at = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
    uSkyTopSky = at(skyProgram, "uSkyTop");
    uSkyBottomSky = at(skyProgram, "uSkyBottom");
    uScreen = at(widgetProgram, "uScreen");
    uWidgetTexture = at(widgetProgram, "uTexture");
    uDistanceField = at(widgetProgram, "uDistanceField");

    glGenBuffers(1, &instanceBuffer);
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const MeshData data = buildMesh(static_cast<MeshKind>(k));
        // The ends start crossed over, so that the first vertex replaces both. A mesh reaching
        // from 0 to 1 in y, for example, ends with centre 0.5 and half size 0.5 there.
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const MeshVertex& v : data.vertices) {
            lo = {std::min(lo.x, v.position[0]), std::min(lo.y, v.position[1]), std::min(lo.z, v.position[2])};
            hi = {std::max(hi.x, v.position[0]), std::max(hi.y, v.position[1]), std::max(hi.z, v.position[2])};
        }
        meshBoxes[k] = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
        GpuMesh& m = meshes[k];
        glGenVertexArrays(1, &m.vao);
        // The vertex array records the attribute set-up and the index buffer bound below, so a
        // draw of this mesh has only to bind the array again.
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
        // Locations 3 to 7 are the five vec4 of an Instance (three rows, colour, bend: 20 floats).
        // The divisor of 1 steps them once per instance instead of once per vertex. They are only
        // enabled here; each still needs a pointer into a buffer of instances before a draw.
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
    // Unbound so that a later index buffer binding does not replace the one recorded in the last
    // mesh's array.
    glBindVertexArray(0);
    glGenVertexArrays(1, &emptyVao);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // GL's default minifying filter expects mipmaps. With level 0 alone the texture would count as
    // incomplete and would not show its white texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    constexpr int kShadowSize = 64;
    std::vector<std::uint8_t> spot(kShadowSize * kShadowSize * 4, 0);
    for (int y = 0; y < kShadowSize; ++y)
        for (int x = 0; x < kShadowSize; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kShadowSize * 2 - 1;
            const float v = (static_cast<float>(y) + 0.5f) / kShadowSize * 2 - 1;
            // Texel centres are mapped to -1..1, and alpha is 255 * (1 - r^2)^2: 254 at the middle
            // texels, about 143 at half the radius, 0 at the rim. The clamp has to come before the
            // squaring: in the corner texel 1 - r^2 is about -0.94, which squared would give an
            // alpha of 224 instead of 0.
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

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
    // The join makes the thread's writes to font and fontLoaded visible here, so neither may be
    // read above this line. The upload waits for it too, since GL calls belong on the thread that
    // has the context.
    fontReader.join();
#endif
    if (!fontLoaded) return fontLoaded;
    glGenTextures(1, &fontTexture);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    // Texels of one byte make rows of any length, while GL by default expects each row to start on
    // a multiple of four bytes: an atlas 510 wide would be read as if its rows were 512 bytes
    // apart, and come out slanted. The setting stays at 1 afterwards, which suits RGBA8 uploads as
    // well, their rows being multiples of four anyway.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font.width(), font.height(), 0, GL_RED, GL_UNSIGNED_BYTE,
                 font.pixels().data());
    font.releasePixels();  // the texture holds them now
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glGenSamplers(1, &magnifySampler);
    glSamplerParameteri(magnifySampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(magnifySampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(magnifySampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(magnifySampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Room for a busy frame from the start, so that objects, effects and
    // shadows that first show up later take no allocation then.
    for (std::size_t k = 0; k < meshes.size(); ++k)
        for (bool transparent : {false, true})
            batchFor(static_cast<MeshKind>(k), 0, transparent).instances.reserve(256);
    // The texture's name is part of a batch's key, so this has to follow the making of
    // shadowTexture. With the name still 0 it would find the untextured see-through quad batch
    // reserved above.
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
    // An attribute pointer captures the array buffer bound at the time, hence the binding just
    // before. A WidgetVertex takes 32 bytes: position at 0, u and v at 8, colour at 16.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(WidgetVertex), reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(WidgetVertex),
                          reinterpret_cast<const void*>(offsetof(WidgetVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(WidgetVertex),
                          reinterpret_cast<const void*>(offsetof(WidgetVertex, color)));
    // Neither widget buffer gets storage here; widgetCapacity and widgetIndexQuads stay 0 to say
    // so.
    glGenBuffers(1, &widgetIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, widgetIndexBuffer);
    glBindVertexArray(0);
    return {};
}

// A name the linked program does not use yields -1, which the glUniform calls ignore, so one list
// serves both world programs. The WorldProgram keeps the program's name as well, through which
// ~Impl deletes it.
void SceneRenderer::Impl::locateWorld(WorldProgram& p, GLuint program) {
    auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    p.program = program;
    p.uViewProjection = at("uViewProjection");
    p.uBendOrigin = at("uBendOrigin");
    p.uBendAhead = at("uBendAhead");
    p.uBendRight = at("uBendRight");
    p.uBendScale = at("uBendScale");
    p.uBendFlat = at("uBendFlat");
    p.uLightDirection = at("uLightDirection");
    p.uLightColor = at("uLightColor");
    p.uAmbient = at("uAmbient");
    p.uEye = at("uEye");
    p.uSkyTop = at("uSkyTop");
    p.uSkyBottom = at("uSkyBottom");
    p.uFog = at("uFog");
    p.uFogged = at("uFogged");
    p.uViewHeight = at("uViewHeight");
    p.uTextured = at("uTextured");
    p.uTexture = at("uTexture");
}

// Searches the batches in turn and appends one on a miss. Appending can move the whole vector, so
// a returned reference holds only until the next call that may add a batch.
Batch& SceneRenderer::Impl::batchFor(MeshKind mesh, GLuint texture, bool transparent, bool twoSided) {
    for (Batch& b : batches)
        if (b.mesh == mesh && b.texture == texture && b.transparent == transparent && b.twoSided == twoSided) return b;
    Batch& b = batches.emplace_back();
    b.mesh = mesh;
    b.texture = texture;
    b.transparent = transparent;
    b.twoSided = twoSided;
    b.instances.reserve(64);
    return b;
}

// Gives nullptr for a null picture and for one that could not be loaded. The returned pointer
// stays good while more pictures are added, because unordered_map does not move its elements. The
// key is the Picture's address alone: pixels changed later behind the same address are not
// uploaded again.
const PictureTexture* SceneRenderer::Impl::picture(const Picture* p) {
    if (!p) return nullptr;
    if (auto it = pictures.find(p); it != pictures.end()) return it->second.texture ? &it->second : nullptr;
    // Loaded on first use; a picture that cannot be read is remembered as such.
    PictureTexture t;
    t.sliced = !p->pixels;
    if (p->pixels) {
        t.texture = gles3::loadTexture(p->pixels->rgba.data(), p->pixels->width, p->pixels->height, &t.luma);
        t.width = p->pixels->width, t.height = p->pixels->height;
    } else if (int size[2] = {0, 0}; const Result<GLuint> loaded = gles3::loadTexture(p->file.string(), &t.luma, &size)) {
        t.texture = *loaded;
        t.width = size[0], t.height = size[1];
    }
    // Stored even when the load failed: texture 0 then marks the picture as unreadable, and the
    // lookup above answers without trying the file again.
    auto [it, inserted] = pictures.emplace(p, t);
    return it->second.texture ? &it->second : nullptr;
}

SceneRenderer::SceneRenderer() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
SceneRenderer::~SceneRenderer() = default;

Status SceneRenderer::init(const std::filesystem::path& assetDir) {
    // The prefixes add up: a vertex stage that fails reads "renderer: vertex shader: " and then
    // the driver's log.
    if (Status ready = impl_->init(assetDir); !ready) return Error{"renderer: " + ready.error()};
    return {};
}

// Walks the scene into batches, draws the world or the bare sky, then collects the widgets and
// draws them on top. The batches and lists in Impl are reused from frame to frame, so each is
// emptied before it is filled.
void SceneRenderer::draw(const FrameToDraw& frame) {
    Impl& d = *impl_;
    stats_ = {};
    const int width = frame.width, height = frame.height;
    // A skipped frame reports zeroed stats, which were reset above, and leaves lastView_ as it
    // was. The test also keeps a height of 0 out of the aspect's division.
    if (width <= 0 || height <= 0 || !frame.scene) return;
    const Scene& scene = *frame.scene;
    d.camera = nullptr;
    d.light = nullptr;
    d.stepFraction = std::clamp(frame.stepFraction, 0.0f, 1.0f);
    if (frame.assets)
        if (const auto& all = frame.assets->pictures(); all.size() != d.assetPicturesSeen) {
            // Loading ahead spares the frame that first shows a picture the cost of it. When 12
            // pictures grow to 15, the 12 known ones cost a lookup each and three are loaded. Only
            // the count is compared; a picture swapped in without changing it is loaded when first
            // asked for.
            for (const auto& entry : all) d.picture(entry.second.get());
            d.assetPicturesSeen = all.size();
        }
    // Clearing the instances keeps both the batches and their capacity, so the room reserved in
    // init lasts.
    for (Batch& b : d.batches) b.instances.clear();
    d.shadows.clear();
    d.hiddenInColumns = 0;
    for (const auto& root : scene.roots()) d.collect(*root, Affine{}, nullptr);
    // Has to wait for the whole walk, as the light may sit in the last root.
    d.addShadows();

    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    // Stencil with depth, though nothing uses it: a surface that has one
    // keeps it beside the depth in the same pixels, and clearing depth alone
    // would make the driver keep every pixel's stencil (a read and a write
    // per pixel in place of a plain fill).
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (d.camera) {
        const GameObject& o = d.camera->gameObject();
        lastView_ = makeView(*d.camera, o.position(), o.worldRotation(), aspect);
        d.drawWorld(*lastView_, width, height, stats_);
    } else {
        // No view from an earlier frame may outlive its camera.
        lastView_.reset();
        d.drawSky(nullptr);
        // glClear leaves depth alone while the depth mask is off, so it has to be on again before
        // the next frame's clear.
        glDepthMask(GL_TRUE);
        ++stats_.drawCalls;
    }

    // Emptied whatever the scale turns out to be: with a scale of 0 nothing is collected, and last
    // frame's widgets must not be drawn again.
    d.widgetVertices.clear();
    d.widgetDraws.clear();
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const float scale = layoutScale(w, h, frame.referenceSize);
    if (scale > 0)
        for (const auto& root : scene.roots()) d.collectWidgets(*root, ScreenRect{0, 0, w, h}, scale);
    d.drawWidgets(width, height, stats_);
}

}  // namespace engine
