// The run's camera: it frames the figure and the way ahead of it at any
// window shape. It sits on the camera after CameraFollow and beside the
// camera's Camera, and places the camera every frame from where the figure is
// drawn (between two physics steps, as the renderer eases it), so the world
// moves as smoothly as the figure does.
//
// The way ahead is the route the figure will run: along its heading to the
// end of its path and back from the wall, or back to the branch of the newest
// path and out along it. The camera looks at the middle of the figure and the
// first `lead` units of that route, easing towards it when the route changes
// (a turn, a bounce, a new path), and stands as far off as the window's shape
// needs to show a square around that middle holding all of it: narrow windows
// widen the field of view up to `maxFieldOfView` so that at least
// `acrossFieldOfView` shows across, and the camera stands back until the
// square fits inside the view's margin. Its angle is the scene's.
//
// While the widget named `preview` is shown (the store's spot for the
// character being browsed), the camera instead shows the figure close up in
// the middle of that widget's rectangle, `previewSize` world units across its
// height, so the figure stands in a free area of the store's layout whatever
// the window's shape. The run's framing goes on underneath and takes over
// again when the widget is hidden.
//
// CameraFollow's forward rule still runs first; in the game's scene its
// offset is beyond this camera's distance, so it moves nothing while a frame
// places the camera.
#pragma once

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/view.h"

namespace engine {
class Registry;
}

class CameraFrame : public engine::Component {
public:
    // Width over height of the view when the platform shows none (headless);
    // a shown surface's own shape wins.
    float aspect = 9.0f / 16.0f;
    // World units of the route ahead of the figure kept in view.
    float lead = 22;
    // Share of the half view (from the centre to an edge) kept free at every edge.
    float margin = 0.12f;
    // Easing rate per second of the look point's place relative to the
    // figure: the share of the way covered in one frame is smooth times the
    // frame's duration.
    float smooth = 4;
    // World units from a tile's centre to its corners: kept in view around
    // every point of the route.
    float tileReach = 2;
    // Vertical field of view, degrees, where the window is wide enough.
    float fieldOfView = 40;
    // The least horizontal field of view, degrees: a narrow window gets a
    // taller vertical one, up to maxFieldOfView.
    float acrossFieldOfView = 32;
    float maxFieldOfView = 70;
    // The name of the widget the figure is shown in while it is shown; empty
    // for none.
    std::string preview;
    // World units shown across the preview widget's height.
    float previewSize = 3;

    void start() override;
    void update() override;

    // The view the camera's Camera shows now, at the shape it is shown in;
    // nothing without a Camera on this object.
    std::optional<engine::View> view() const;
    float viewAspect() const;
    // The vertical field of view this frame uses at a window of `shape`
    // (width over height).
    float fieldOfViewFor(float shape) const;
    // The world point the camera looks at this frame (on the figure's level).
    engine::Vec3 lookPoint() const { return look_; }

    static void registerClass(engine::Registry& registry);

private:
    engine::Vec3 heading() const;
    // The middle of the figure at `at` and the route ahead of it.
    engine::Vec3 routeMiddle(engine::Vec3 at, engine::Vec3 towards) const;
    // The distance from the look point that shows the framed square at this
    // shape and field of view (remembered for the last shape asked).
    float distanceFor(float shape, float fov);
    // Places the camera so that the figure drawn at `drawn` shows in the
    // middle of the preview widget; false while that widget is not shown.
    bool placeForPreview(engine::Vec3 drawn, float shape, float fov);

    engine::ObjectRef player;  // the figure's object, found at start-up
    engine::ObjectRef previewSpot;  // the `preview` widget, found at start-up
    bool placed_ = false;      // the first placement goes straight to the spot
    engine::Vec3 lastDrawn_{};
    engine::Vec3 heading_{};   // unit, on the ground; zero until known
    engine::Vec3 offset_{};    // eased look point relative to the figure
    engine::Vec3 look_{};
    struct Fit {
        float shape = 0, fov = 0, lead = 0, reach = 0, margin = 0, distance = 0;
    } fit_;
};
