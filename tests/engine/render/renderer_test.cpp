// The renderer on the offscreen backend, over small scenes written here: where
// objects land on screen for perspective and orthographic cameras, the curved
// world's bend (also on an object's own copy of a material), bodies eased
// between fixed steps, and a draw-call count that does not grow with objects.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/physics/physics.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/scene_renderer.h"
#include "engine/runtime/engine.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "support/frame_pictures.h"
#include "support/scene_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Size {
    int width, height;
};

// A camera 10 up and 10 back looking down at 45 degrees, and `objects`.
std::string sceneText(const std::string& objects, const std::string& camera = R"("fieldOfView": 40)") {
    return R"({ "name": "pictures", "objects": [
      { "name": "Camera", "position": [0, 10, -10], "rotation": [45, 0, 0],
        "components": [ { "class": "Camera", )" +
           camera + R"( } ] })" + (objects.empty() ? "" : ",\n") + objects + "] }";
}

std::string object(const std::string& name, const std::string& position, const std::string& mesh = "cube",
                   const std::string& material = "Player", const std::string& extra = "") {
    return R"({ "name": ")" + name + R"(", "position": )" + position +
           R"(, "components": [ { "class": "Renderer", "mesh": ")" + mesh + R"(", "sharedMaterial": ")" + material +
           R"(" })" + extra + "] }";
}

class Pictures : public SceneFixture {
protected:
    void open(const std::string& scene, Size size = {360, 640}) {
        openBackend(size);
        if (HasFatalFailure()) return;
        assetDir = ZIGZAG_ASSET_DIR;
        start(scene, [](engine::Registry&) {});
    }
    void TearDown() override {
        SceneFixture::TearDown();
        backend_.reset();
    }
    // The offscreen backend at `size`, whose surface the engine the fixture
    // starts next draws on.
    void openBackend(Size size) {
        auto opened = engine::OffscreenBackend::create(size.width, size.height);
        ASSERT_TRUE(opened.ok()) << opened.error();
        backend_ = std::move(*opened);
        platform_ = backend_.get();
        platform = platform_;
    }
    engine::SceneRenderer& sceneRenderer() {
        EXPECT_NE(engine->renderer(), nullptr) << "the engine draws on the offscreen surface";
        return *engine->renderer();
    }
    engine::GameObject& find(const std::string& name) {
        engine::GameObject* found = engine->scene().findObject(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // Where the last frame's view puts a world point, in pixels.
    engine::Vec2 projected(engine::Vec3 world) {
        const auto& view = sceneRenderer().lastView();
        EXPECT_TRUE(view.has_value());
        const auto p =
            view->toScreen(world, static_cast<float>(platform_->width()), static_cast<float>(platform_->height()));
        EXPECT_TRUE(p.has_value());
        return p.value_or(engine::Vec2{-1e6f, -1e6f});
    }

    std::unique_ptr<engine::OffscreenBackend> backend_;
    engine::OffscreenBackend* platform_ = nullptr;
};

class PicturesAtSizes : public Pictures, public ::testing::WithParamInterface<Size> {};

TEST_P(PicturesAtSizes, AnObjectIsDrawnWhereThePerspectiveCameraProjectsIt) {
    open(sceneText(object("Left", "[-2, 0, 3]") + ",\n" + object("Right", "[2.5, 0.5, 1]", "sphere")), GetParam());
    for (const char* name : {"Left", "Right"}) {
        SCOPED_TRACE(name);
        engine::GameObject& o = find(name);
        const pictures::Region r = pictures::pixelsOf(*platform_, *engine, o);
        const engine::Vec2 p = projected(o.position());
        const double tolerance = 0.01 * GetParam().width + 1.5;
        ASSERT_GT(r.count, 50);
        EXPECT_NEAR(r.centreX, p.x, tolerance);
        EXPECT_NEAR(r.centreY, p.y, tolerance);
    }
}

TEST_P(PicturesAtSizes, AnOrthographicCameraDrawsAnObjectAtItsSizeWhateverItsDistance) {
    open(sceneText(object("Near", "[-2, 0, 0]") + ",\n" + object("Far", "[2, -5.657, 5.657]"),
                   R"("orthographic": true, "orthographicSize": 6)"),
         GetParam());
    const float pixelsPerUnit = static_cast<float>(GetParam().height) / 12.0f;
    int widths[2] = {0, 0};
    int i = 0;
    for (const char* name : {"Near", "Far"}) {
        SCOPED_TRACE(name);
        engine::GameObject& o = find(name);
        const pictures::Region r = pictures::pixelsOf(*platform_, *engine, o);
        const engine::Vec2 p = projected(o.position());
        ASSERT_GT(r.count, 50);
        EXPECT_NEAR(r.centreX, p.x, 2.0);
        // A unit cube seen square-on across x is one unit wide on screen.
        widths[i++] = r.maxX - r.minX + 1;
        EXPECT_NEAR(r.maxX - r.minX + 1, pixelsPerUnit, pixelsPerUnit * 0.06 + 2);
    }
    EXPECT_NEAR(widths[0], widths[1], 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PicturesAtSizes, ::testing::Values(Size{360, 640}, Size{1080, 1920}, Size{1280, 720}),
                         [](const auto& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

// The bend is the world's: an object whose renderer made its own copy of the
// material (a pickup recoloured the figure) bends with the material it came
// from, exactly as the shader's formula says.
TEST_F(Pictures, AnOwnCopyOfAMaterialBendsLikeTheSharedOne) {
    open(sceneText(object("Far", "[0, 0.5, 9]", "sphere")));
    engine::GameObject& far = find("Far");
    auto* renderer = far.getComponent<engine::MeshRenderer>();
    renderer->material().color = {0.2f, 0.8f, 0.3f, 1};  // now its own copy
    ASSERT_TRUE(renderer->hasOwnMaterial());
    const pictures::Region straight = pictures::pixelsOf(*platform_, *engine, far);
    ASSERT_GT(straight.count, 20);

    auto found = engine->assets().findMaterial("Player");
    ASSERT_TRUE(found.ok()) << found.error();
    engine::Material* shared = *found;
    const engine::Vec2 offset{20, -4};
    shared->setVector("_QOffset", {offset.x, offset.y, 0, 0});
    const pictures::Region bent = pictures::pixelsOf(*platform_, *engine, far);
    ASSERT_GT(bent.count, 20);

    const auto& view = sceneRenderer().lastView();
    const engine::Vec2 expected = projected(view->bend.apply(far.position(), offset));
    const engine::Vec2 unbent = projected(far.position());
    EXPECT_GT(std::hypot(expected.x - unbent.x, expected.y - unbent.y), 20.0f) << "the test's bend is too small";
    EXPECT_NEAR(bent.centreX, expected.x, 3.0);
    EXPECT_NEAR(bent.centreY, expected.y, 3.0);
    EXPECT_NEAR(straight.centreX, unbent.x, 3.0);
}

// Between two fixed steps a body is drawn on the line from its previous
// position to its current one, as far along as the step has run.
TEST_F(Pictures, ABodyIsDrawnEasedBetweenItsFixedStepPositions) {
    // No shadow: only the body itself is measured.
    open(sceneText(
        object("Body", "[2, 0.5, 2]", "sphere", "Player",
               R"(, { "class": "Rigidbody", "isKinematic": true, "useGravity": false })") +
        R"(, { "name": "Sun", "rotation": [50, 20, 0], "components": [ { "class": "Light", "bodyShadows": false } ] })"));
    engine::GameObject& o = find("Body");
    auto* body = o.getComponent<engine::Rigidbody>();
    body->previousPosition = {-2, 0.5f, 2};
    body->hasPreviousPosition = true;
    engine::SceneRenderer& drawer = sceneRenderer();

    pictures::Frame with, without;
    auto drawAt = [&](float fraction) {
        drawer.draw({.scene = &engine->scene(),
                     .width = platform_->width(),
                     .height = platform_->height(),
                     .stepFraction = fraction,
                     .referenceSize = engine->referenceSize()});
        with = {platform_->width(), platform_->height(), {}};
        platform_->readFrame(with.rgba);
        o.setActiveSilently(false);
        drawer.draw({.scene = &engine->scene(),
                     .width = platform_->width(),
                     .height = platform_->height(),
                     .stepFraction = fraction,
                     .referenceSize = engine->referenceSize()});
        without = {platform_->width(), platform_->height(), {}};
        platform_->readFrame(without.rgba);
        o.setActiveSilently(true);
        return pictures::difference(with, without);
    };
    for (float fraction : {0.0f, 0.25f, 1.0f}) {
        SCOPED_TRACE(fraction);
        const pictures::Region r = drawAt(fraction);
        const engine::Vec2 p = projected({-2 + 4 * fraction, 0.5f, 2});
        ASSERT_GT(r.count, 20);
        EXPECT_NEAR(r.centreX, p.x, 2.5);
        EXPECT_NEAR(r.centreY, p.y, 2.5);
    }
    // The game still reads where the physics put the body.
    EXPECT_EQ(o.position(), (engine::Vec3{2, 0.5f, 2}));
}

// At 144 frames per second the physics steps (50 per second) land in some
// frames and not in others; a body moving at a steady speed must still move
// on screen by the same amount every frame, or it judders.
TEST_F(Pictures, ABodyMovesSmoothlyOnScreenAtFramesFasterThanTheSteps) {
    const std::string body = object("Body", "[-3, 0.5, 2]", "sphere", "Player",
                                    R"(, { "class": "Rigidbody", "useGravity": false, "velocity": [4, 0, 0] })");
    openBackend({360, 640});
    ASSERT_FALSE(HasFatalFailure());
    assetDir = ZIGZAG_ASSET_DIR;
    start(
        sceneText(body), [](engine::Registry&) {}, 1.0 / 144.0);
    frames(4);
    engine::GameObject& o = find("Body");
    std::vector<double> screenSteps;
    int framesWithoutAStep = 0;
    double lastX = pictures::pixelsOf(*platform_, *engine, o).centreX;
    for (int i = 0; i < 14; ++i) {
        const float before = o.position().x;
        frames(1);
        framesWithoutAStep += o.position().x == before;
        const double x = pictures::pixelsOf(*platform_, *engine, o).centreX;
        screenSteps.push_back(x - lastX);
        lastX = x;
    }
    EXPECT_GT(framesWithoutAStep, 2) << "the physics should skip some frames at this rate";
    double mean = 0;
    for (double step : screenSteps) mean += step / static_cast<double>(screenSteps.size());
    for (double step : screenSteps) {
        EXPECT_GT(step, 0);
        EXPECT_NEAR(step, mean, 0.25 * mean + 0.5);
    }
}

// A material's picture is drawn on the mesh as the picture looks: not turned,
// not mirrored, multiplied by the colour.
TEST_F(Pictures, AMaterialsPictureIsDrawnTheRightWayRound) {
    openBackend({360, 360});
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(root / "assets" / "pictures");
    fs::copy_file(fs::path(ZIGZAG_ASSET_DIR) / "pictures" / "arrowRight.png",
                  root / "assets" / "pictures" / "arrowRight.png");
    // The renderer's font comes from the engine's asset folder.
    fs::create_directories(root / "assets" / "fonts");
    fs::copy_file(fs::path(ZIGZAG_ASSET_DIR) / "fonts" / "DejaVuSans-Bold.ttf",
                  root / "assets" / "fonts" / "DejaVuSans-Bold.ttf");
    writeFile("assets/materials.json", R"({ "Sign": { "color": [1, 1, 1, 1], "texture": "arrowRight" } })");
    start(R"({ "name": "sign", "objects": [
      { "name": "Camera", "position": [0, 0, -5], "components": [
        { "class": "Camera", "orthographic": true, "orthographicSize": 2 } ] },
      { "name": "Sign", "scale": [4, 4, 1], "components": [ { "class": "Renderer", "mesh": "quad", "sharedMaterial": "Sign" } ] } ] })",
          [](engine::Registry&) {});
    const pictures::Frame f = pictures::drawNow(*platform_, *engine);
    // The picture fills the frame: (u, v) of the picture is pixel (u, v) * 360.
    auto at = [&](float u, float v) { return f.at(static_cast<int>(u * 360), static_cast<int>(v * 360)); };
    const std::uint8_t* ink = at(0.37f, 0.30f);   // the arrow's back, above its middle
    const std::uint8_t* face = at(0.63f, 0.30f);  // above the arrow's narrow tip
    EXPECT_LT(ink[0] + ink[1] + ink[2], 300);
    EXPECT_GT(face[0] + face[1] + face[2], 600);
    const std::uint8_t* corner = at(0.02f, 0.02f);  // outside the round button: see-through to the sky
    EXPECT_GT(corner[2], corner[0]);
}

// A body above the ground casts a soft round shadow straight below it, which
// the light can switch off.
TEST_F(Pictures, ABodyCastsASoftShadowBelowIt) {
    for (bool shadows : {true, false}) {
        SCOPED_TRACE(shadows);
        open(sceneText(
            object("Ground", "[0, 0, 3]", "tile", "Path", R"(], "scale": [6, 1, 6)") + ",\n" +
            object("Body", "[0, 1, 3]", "sphere", "Player", R"(, { "class": "Rigidbody", "isKinematic": true })") +
            R"(, { "name": "Sun", "rotation": [60, 30, 0], "components": [ { "class": "Light", "bodyShadows": )" +
            (shadows ? "true" : "false") + " } ] }"));
        engine::GameObject& body = find("Body");
        const pictures::Frame with = pictures::drawNow(*platform_, *engine);
        body.setActiveSilently(false);
        const pictures::Frame without = pictures::drawNow(*platform_, *engine);
        body.setActiveSilently(true);
        // A little in front of the point below the body: not hidden by it.
        const engine::Vec2 p = projected({0, 0, 2.65f});
        const std::uint8_t* a = with.at(static_cast<int>(p.x), static_cast<int>(p.y));
        const std::uint8_t* b = without.at(static_cast<int>(p.x), static_cast<int>(p.y));
        const int darker = (b[0] + b[1] + b[2]) - (a[0] + a[1] + a[2]);
        if (shadows) {
            EXPECT_GT(darker, 20);
        } else {
            EXPECT_EQ(darker, 0);
        }
        TearDown();
    }
}

// A button shows the pointer over it (a little larger and lighter) and a press
// on it (a little smaller and darker), always inside its layout rectangle.
TEST_F(Pictures, AButtonLooksHoveredAndPressed) {
    open(sceneText(R"({ "name": "Wide", "components": [
        { "class": "Layout", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "size": [480, 150] },
        { "class": "Image", "picture": "buttonWide" }, { "class": "Button" } ] })"));
    engine::GameObject& o = find("Wide");
    auto* button = o.getComponent<engine::Button>();
    const engine::ScreenRect rect = engine::screenRect(o, 360, 640).value();
    auto look = [&] {
        const pictures::Region r = pictures::pixelsOf(*platform_, *engine, o);
        const pictures::Frame f = pictures::drawNow(*platform_, *engine);
        const std::uint8_t* centre =
            f.at(static_cast<int>(rect.x + rect.width / 2), static_cast<int>(rect.y + rect.height / 2));
        return std::pair{r, centre[0] + centre[1] + centre[2]};
    };
    const auto [plain, plainLight] = look();
    button->hovered = true;
    const auto [hovered, hoveredLight] = look();
    button->pressed = true;
    const auto [pressed, pressedLight] = look();

    EXPECT_TRUE(plain.inside(rect, 1.5f));
    EXPECT_GT(hovered.count, plain.count);
    EXPECT_GT(hoveredLight, plainLight);
    EXPECT_LT(pressed.count, plain.count);
    EXPECT_LT(pressedLight, plainLight);
    EXPECT_TRUE(pressed.inside(rect, 1.5f));
    // Growing on hover stays within a few pixels of the rectangle.
    EXPECT_TRUE(hovered.inside(rect, 0.04f * rect.width + 1));
}

// A panel is one colour but for its rounded corners: over the background it
// covers its rectangle evenly, with no seam where its corners meet its
// middle, shown larger and smaller than its picture, and leaves the
// background showing at its very corners.
TEST_F(Pictures, APanelCoversItsRectangleEvenlyButForItsRoundCorners) {
    for (const Size size : {Size{1080, 1920}, Size{360, 640}}) {
        open(sceneText(R"({ "name": "Panel", "components": [
            { "class": "Layout", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "size": [600, 200] },
            { "class": "Image", "picture": "panel" } ] })"),
             size);
        const engine::ScreenRect rect = engine::screenRect(find("Panel"), static_cast<float>(size.width),
                                                           static_cast<float>(size.height))
                                            .value();
        const pictures::Frame f = pictures::drawNow(*platform_, *engine);
        const int x0 = static_cast<int>(std::ceil(rect.x)), x1 = static_cast<int>(rect.x + rect.width) - 1;
        const int y0 = static_cast<int>(std::ceil(rect.y)), y1 = static_cast<int>(rect.y + rect.height) - 1;
        const int round = static_cast<int>(std::ceil(rect.height * 0.15f));  // the corners' reach, and more
        const float a = 200 / 255.0f, panel[3] = {20, 21, 30};  // the picture's colour inside
        int checked = 0, off = 0;
        for (int y = y0; y <= y1; ++y) {
            const std::uint8_t* sky = f.at(x0 - 3, y);  // the background beside the panel, same row
            for (int x = x0; x <= x1; ++x) {
                const bool inCorner = (x < x0 + round || x > x1 - round) && (y < y0 + round || y > y1 - round);
                if (inCorner) continue;
                const std::uint8_t* p = f.at(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(p[c] - (sky[c] * (1 - a) + panel[c] * a)) > 2.5f) ++off;
                ++checked;
            }
        }
        EXPECT_GT(checked, static_cast<int>(rect.width * rect.height * 0.8f)) << size.width;
        EXPECT_EQ(off, 0) << size.width << "x" << size.height;
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
            const std::uint8_t *p = f.at(x, y), *sky = f.at(x0 - 3, y);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], sky[c], 12) << size.width << ": corner " << x << "," << y;
        }
        TearDown();
    }
}

TEST_F(Pictures, DrawCallsDoNotGrowWithTheNumberOfObjects) {
    auto many = [](int n) {
        std::string objects;
        for (int i = 0; i < n; ++i) {
            if (i) objects += ",\n";
            std::string at = "[";
            at += std::to_string(i % 4 - 2);
            at += ", 0, ";
            at += std::to_string(i / 4);
            at += "]";
            std::string name = "T";
            name += std::to_string(i);
            objects += object(name, at, i % 2 ? "tile" : "cube", i % 3 ? "Path" : "Wall");
        }
        return objects;
    };
    open(sceneText(many(6)));
    pictures::drawNow(*platform_, *engine);
    const engine::RenderStats few = sceneRenderer().stats();
    TearDown();
    open(sceneText(many(400)));
    pictures::drawNow(*platform_, *engine);
    const engine::RenderStats lots = sceneRenderer().stats();
    // Every object is drawn or left out as outside the view; the grid runs
    // on far beyond the view, so some are.
    EXPECT_EQ(few.worldInstances, 6);
    EXPECT_EQ(lots.worldInstances + lots.outsideView, 400);
    EXPECT_GT(lots.outsideView, 0);
    EXPECT_GT(lots.worldInstances, 50);
    EXPECT_EQ(few.drawCalls, lots.drawCalls);
    EXPECT_LE(lots.drawCalls, 4);  // the background and one call per mesh
}

// A screenshot is the frame as the last frame showed it, at the surface's
// size; before any frame there is none.
TEST_F(Pictures, AScreenshotIsTheFrameAsShown) {
    open(sceneText(object("Cube", "[0, 0, 2]")), {200, 300});
    const engine::Result<engine::PixelImage> early = engine->captureFrame();
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error(), "no frame was drawn");
    frames(3);
    pictures::Frame shown{platform_->width(), platform_->height(), {}};
    platform_->readFrame(shown.rgba);
    const engine::Result<engine::PixelImage> shot = engine->captureFrame();
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->width, 200);
    EXPECT_EQ(shot->height, 300);
    EXPECT_TRUE(shot->rgba == shown.rgba) << "the screenshot differs from the frame shown";
    // The cube and the sky, not a blank frame.
    const pictures::Frame sky = [&] {
        find("Cube").setActiveSilently(false);
        return pictures::drawNow(*platform_, *engine);
    }();
    EXPECT_GT(pictures::difference(shown, sky).count, 100);
}

// Without its font the renderer cannot start: one error line, and the game
// runs on with nothing drawn.
TEST_F(Pictures, WithoutItsFontTheGameRunsOnUndrawn) {
    openBackend({64, 64});
    ASSERT_FALSE(HasFatalFailure());
    start(sceneText(""), [](engine::Registry&) {});  // the test's own asset folder: no fonts
    EXPECT_EQ(engine->renderer(), nullptr);
    EXPECT_EQ(err.str(), "error: renderer: font: cannot read " +
                             (root / "assets" / "fonts" / "DejaVuSans-Bold.ttf").string() + "; nothing is drawn\n");
    frames(2);
    EXPECT_EQ(engine->frame(), 2);
    EXPECT_FALSE(engine->drawFrame());
    EXPECT_FALSE(engine->captureFrame().ok());
}

}  // namespace

namespace {

// Objects wholly outside the view are not sent to the driver, judged where
// they are drawn (bent): one whose centre lies beyond the window's edge but
// whose box reaches in is drawn, one bent into the view from outside it is
// drawn, and one wholly outside is not.
TEST_F(Pictures, WhatReachesIntoTheViewIsDrawnAndWhatLiesWhollyOutsideIsNot) {
    open(sceneText(object("Edge", "[0, 0, 3]") + ",\n" + object("Bent", "[0, 0.5, 9]", "sphere", "Wall")));
    engine::GameObject& edge = find("Edge");
    engine::GameObject& bentObject = find("Bent");
    pictures::drawNow(*platform_, *engine);
    const engine::View view = *sceneRenderer().lastView();
    const auto w = static_cast<float>(platform_->width()), h = static_cast<float>(platform_->height());
    // The x at which a point at (x, y, z) drawn with `offset` lands `pixels` left of the left edge.
    auto xFor = [&](float pixels, float y, float z, engine::Vec2 offset) {
        float lo = -40, hi = 40;
        for (int i = 0; i < 60; ++i) {
            const float mid = (lo + hi) / 2;
            const auto p = view.toScreen(view.bend.apply({mid, y, z}, offset), w, h);
            if (p && p->x < pixels)
                lo = mid;
            else
                hi = mid;
        }
        return (lo + hi) / 2;
    };

    edge.setLocalPosition({xFor(-12, 0, 3, {}), 0, 3});  // the cube is about 60 pixels wide here
    const pictures::Region poking = pictures::pixelsOf(*platform_, *engine, edge);
    EXPECT_GT(poking.count, 50);
    EXPECT_EQ(poking.minX, 0);
    pictures::drawNow(*platform_, *engine);
    EXPECT_EQ(sceneRenderer().stats().outsideView, 0);

    edge.setLocalPosition({xFor(-150, 0, 3, {}), 0, 3});
    EXPECT_EQ(pictures::pixelsOf(*platform_, *engine, edge).count, 0);
    pictures::drawNow(*platform_, *engine);
    EXPECT_EQ(sceneRenderer().stats().outsideView, 1);

    // Bent a long way to the left: straight it would stand far right of the window.
    auto found = engine->assets().findMaterial("Wall");
    ASSERT_TRUE(found.ok()) << found.error();
    const engine::Vec2 offset{-200, 0};
    (*found)->setVector("_QOffset", {offset.x, offset.y, 0, 0});
    const float x = xFor(w / 2, 0.5f, 9, offset);
    const auto straight = view.toScreen({x, 0.5f, 9}, w, h);
    ASSERT_TRUE(straight.has_value());
    ASSERT_GT(straight->x, w + 150) << "the test's bend is too small";  // well beyond the ball it is tested with
    bentObject.setLocalPosition({x, 0.5f, 9});
    const pictures::Region bent = pictures::pixelsOf(*platform_, *engine, bentObject);
    EXPECT_GT(bent.count, 50);
    EXPECT_NEAR(bent.centreX, w / 2, 4.0);
    pictures::drawNow(*platform_, *engine);
    EXPECT_EQ(sceneRenderer().stats().outsideView, 1) << "only the cube left of the window";
}

// A still object shut inside a tile's column (a lowered wall) is not drawn;
// raised out of it, it is.
TEST_F(Pictures, AWallLoweredInsideItsTilesColumnIsNotDrawn) {
    const std::string scene = R"({ "name": "Platform", "position": [0, 0, 3], "children": [
        { "name": "Floor", "rotation": [0, 45, 0], "scale": [2.828427, 1, 2.828427],
          "components": [ { "class": "Renderer", "mesh": "tile", "sharedMaterial": "Path" } ] },
        { "name": "Wall", "position": [-0.858, -3, 0.858], "rotation": [0, -45, 0], "scale": [2.8, 1.5, 0.4],
          "components": [ { "class": "Renderer", "mesh": "cube", "sharedMaterial": "Wall" } ] } ] })";
    open(sceneText(scene));
    pictures::drawNow(*platform_, *engine);
    EXPECT_EQ(sceneRenderer().stats().hiddenInColumns, 1);
    EXPECT_EQ(sceneRenderer().stats().worldInstances, 1);
    engine::GameObject& wall = find("Wall");
    wall.setLocalPosition({-0.858f, 0.75f, 0.858f});  // raised
    EXPECT_GT(pictures::pixelsOf(*platform_, *engine, wall).count, 200);
    EXPECT_EQ(sceneRenderer().stats().hiddenInColumns, 0);
    wall.setLocalPosition({-0.858f, -0.5f, 0.858f});  // its top pokes out of the column's top
    pictures::drawNow(*platform_, *engine);
    EXPECT_EQ(sceneRenderer().stats().hiddenInColumns, 0);
}

}  // namespace
