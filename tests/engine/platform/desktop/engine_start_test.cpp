// The engine on a real window (an X server of the test's own): the renderer
// starts on a thread of its own while the scene is read, and the window's
// context is back on the engine's thread for the first frame; a renderer
// that cannot start says so once, and the game runs on undrawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/platform/desktop_backend.h"
#include "engine/runtime/engine.h"
#include "support/scene_fixture.h"
#include "support/x_server.h"

namespace {

constexpr int kWidth = 160, kHeight = 240;

// A camera looking down at a cube.
const std::string kScene = R"({ "name": "window start", "objects": [
  { "name": "Camera", "position": [0, 10, -10], "rotation": [45, 0, 0],
    "components": [ { "class": "Camera", "fieldOfView": 40 } ] },
  { "name": "Cube", "position": [0, 0, 0], "scale": [4, 4, 4],
    "components": [ { "class": "Renderer", "mesh": "cube", "sharedMaterial": "Player" } ] } ] })";

class WindowStart : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ASSERT_TRUE(server_.running()) << "Xvfb did not start";
        setenv("DISPLAY", server_.display().c_str(), 1);
        auto opened = engine::DesktopBackend::create({.width = kWidth, .height = kHeight, .vsync = false, .title = "start"});
        ASSERT_TRUE(opened.ok()) << opened.error();
        backend_ = std::move(*opened);
        platform = backend_.get();
    }
    void TearDown() override {
        SceneFixture::TearDown();
        backend_.reset();
    }

    window_support::XServer server_{kWidth, kHeight};
    std::unique_ptr<engine::DesktopBackend> backend_;
};

TEST_F(WindowStart, TheRendererStartsBesideTheSceneAndTheFirstFrameIsDrawnOnTheWindow) {
    assetDir = ZIGZAG_ASSET_DIR;
    start(kScene, [](engine::Registry&) {});
    ASSERT_FALSE(HasFatalFailure());
    frames(1);
    ASSERT_NE(engine->renderer(), nullptr);
    EXPECT_EQ(err.str(), "");
    // Read on this thread: the pixels come only from a context current here.
    const engine::Result<engine::PixelImage> frame = engine->captureFrame();
    ASSERT_TRUE(frame.ok()) << frame.error();
    ASSERT_EQ(frame->width, kWidth);
    ASSERT_EQ(frame->height, kHeight);
    // Every pixel opaque (nothing read is left at zero), and the cube stands
    // out from the sky in the middle of the picture.
    const std::uint8_t* corner = frame->rgba.data();
    int opaque = 0, unlikeTheCorner = 0;
    for (std::size_t i = 0; i + 3 < frame->rgba.size(); i += 4) {
        const std::uint8_t* p = frame->rgba.data() + i;
        opaque += p[3] == 255;
        unlikeTheCorner += std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 60;
    }
    EXPECT_EQ(opaque, kWidth * kHeight);
    EXPECT_GT(unlikeTheCorner, kWidth * kHeight / 50) << "the cube is drawn";
}

// The renderer's error comes once, when the engine first needs it, and the
// run goes on with nothing drawn.
TEST_F(WindowStart, WithoutItsFontTheRendererSaysSoOnceAndTheGameRunsOnUndrawn) {
    writeFile("assets/materials.json", R"({ "Player": { "color": [0.9, 0.1, 0.1, 1] } })");
    start(kScene, [](engine::Registry&) {});  // the test's own asset folder: no fonts
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine->renderer(), nullptr);
    frames(3);
    EXPECT_EQ(engine->frame(), 3);
    EXPECT_FALSE(engine->drawFrame());
    EXPECT_FALSE(engine->captureFrame().ok());
    EXPECT_EQ(err.str(), "error: renderer: font: cannot read " +
                             (root / "assets" / "fonts" / "DejaVuSans-Bold.ttf").string() + "; nothing is drawn\n");
}

}  // namespace
