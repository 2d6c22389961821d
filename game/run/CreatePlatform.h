// Lays the zig-zag path: one straight diagonal run of tiles at a time, one tile
// per short wait. The first path is laid at start-up, running left from the
// generator's own position; every further one is asked for by the figure's
// wall contact (CreateWall), which raises a second wall further back, picks a
// branch tile and lays the next path from it onto the other diagonal. The
// generator talks to tiles only through named messages and the "wall" trigger,
// and never destroys a tile itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/component_ref.h"
#include "engine/core/random.h"

namespace engine {
class Registry;
}  // namespace engine

class CreatePlatform : public engine::Component {
public:
    // The live generator; set in its start-up step.
    static inline engine::ComponentRef<CreatePlatform> instance;

    // Bound of the two tile counts below when a file or a script sets them;
    // a path holds at most 41 tiles.
    static constexpr std::int32_t kMaxPathTiles = 1000;

    engine::TemplateRef platformLeft;
    engine::TemplateRef platformLeftDoor;
    engine::TemplateRef platformRight;
    engine::TemplateRef platformRightDoor;
    // Chance, in percent, that a path gets a point tile.
    float rateCreatePoint = 20;
    // Planned tiles of the path being laid; once it ends, its real length.
    std::int32_t randomPathLength = 0;
    // Tiles laid so far in the current path; 0 between paths.
    std::int32_t countPathCreate = 0;
    // The tiles of the latest path, in laying order.
    std::vector<engine::ObjectRef> listPath;

    void start() override;

    // Only CreateWall is reachable by name (the player's wall contact, scripts):
    // CreatePath and RemoveOld are steps of the start-up and of CreateWall.
    void CreatePath();
    void CreateWall();
    void RemoveOld();

    // The draws of the pickups on this scene's tiles (PickupChooser).
    engine::Random& pickupRandom() { return pickupRandom_; }

private:
    void CreatePathInDelay(float time);

    // Number (from 1) of the current path's tile that gets a point; 0 for none.
    std::int32_t createPointAt = 0;
    // The last tile laid; before a new path, its branch tile.
    engine::Vec3 currentPos{};
    std::int32_t randomWallPos = 0;
    engine::Vec3 stepRight{2, 0, 2};
    engine::Vec3 stepLeft{-2, 0, 2};
    bool isLeft = true;
    // A path asked for by CreateWall is being laid; CreateWall waits for it.
    bool isCreating = false;
    // A chain of tile routines is running (any path, the first one included).
    bool laying = false;
    float speedCreating = 0.01f;  // seconds before each tile
    // Copies, never the same list as listPath; absent until the first CreateWall.
    std::optional<std::vector<engine::ObjectRef>> listPathOld;
    std::optional<std::vector<engine::ObjectRef>> listPathRemove;
    // Storage taken at start-up for the two copies, so that a wall contact
    // allocates nothing (a path holds at most 39 tiles).
    std::vector<engine::ObjectRef> spareOld_, spareRemove_;
    // Seeded at start-up with the run's seed (RunRecord): the path's draws
    // and the pickups' draws, two streams so that neither moves the other.
    engine::Random pathRandom_, pickupRandom_;
};
