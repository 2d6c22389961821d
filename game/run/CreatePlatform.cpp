#include "run/CreatePlatform.h"

#include <cmath>
#include <string>

#include "engine/core/animator.h"
#include "engine/runtime/engine.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"

namespace {
constexpr std::size_t kPathCapacity = 64;
constexpr std::uint64_t kPickupStream = 0x9E3779B97F4A7C15ULL;  // the pickups' draws, apart from the path's  // paths hold 39 tiles at most (41 near the x bound's cut)
}  // namespace

void CreatePlatform::start() {
    instance = this;
    currentPos = gameObject().position();
    stepRight = {2, 0, 2};
    stepLeft = {-2, 0, 2};
    GlobalValue::levelPathLeft = GlobalValue::levelPlaying;
    listPath.clear();
    listPath.reserve(kPathCapacity);
    spareOld_.reserve(kPathCapacity);
    spareRemove_.reserve(kPathCapacity);
    // The run's tiles and their pickups come from the seed recorded for the
    // run alone, never from the shared generator that timers also draw from.
    const std::uint64_t seed = RunRecord::SeedForScene(world());
    pathRandom_.reseed(seed);
    pickupRandom_.reseed(seed ^ kPickupStream);
    randomPathLength = pathRandom_.range(9, 40);
    CreatePath();
}

void CreatePlatform::CreatePath() {
    // The level's final path has been laid: nothing follows it.
    if (GlobalValue::levelPathLeft < 0) return;
    const float r = pathRandom_.range(0.0f, 100.0f);
    createPointAt = r < rateCreatePoint ? pathRandom_.range(2, randomPathLength - 1) : 0;
    listPath.clear();
    laying = true;
    CreatePathInDelay(speedCreating);
}

void CreatePlatform::CreatePathInDelay(float time) {
    startRoutine(engine::Wait::forSeconds(time), [this] {
        const engine::TemplateRef& plain = isLeft ? platformLeft : platformRight;
        currentPos = currentPos + (isLeft ? stepLeft : stepRight);
        if (!plain) {
            world().trace().error("CreatePlatform: object '" + gameObject().path() + "': no template for a " +
                                   (isLeft ? "left" : "right") + " tile");
            return;
        }
        engine::GameObject* tile = world().instantiate(*plain.value, currentPos);
        if (countPathCreate++ == 0) tile->sendMessage("FirstPlatformOfPaths");
        if (countPathCreate == createPointAt) tile->sendMessage("PointOn");

        // The bound is on world x, whatever the generator's position; the
        // tile beyond it is still laid and becomes the last one.
        const bool ends = countPathCreate >= randomPathLength || std::fabs(tile->position().x) > 40.0f;
        if (ends) {
            if (GlobalValue::levelPathLeft == 0) {
                // The door takes the plain tile's place in the list; the plain
                // tile stays where it is, in no list.
                const engine::TemplateRef& door = isLeft ? platformLeftDoor : platformRightDoor;
                if (door) {
                    tile = world().instantiate(*door.value, currentPos);
                } else {
                    world().trace().error("CreatePlatform: object '" + gameObject().path() + "': no template for a " +
                                           (isLeft ? "left" : "right") + " door");
                }
            }
            isCreating = false;
            laying = false;
            randomPathLength = countPathCreate;
            tile->sendMessage("WallOn");
            countPathCreate = 0;
            isLeft = !isLeft;
        } else {
            // The next tile's routine begins with its wait, so this tile is
            // appended below before the next one exists.
            CreatePathInDelay(speedCreating);
        }
        listPath.push_back(tile->ref());
    });
}

void CreatePlatform::CreateWall() {
    // Also while the first path is still being laid: a second chain of tiles
    // would interleave with it.
    if (isCreating || laying) return;
    const std::int32_t length = randomPathLength;
    const std::int32_t entries = static_cast<std::int32_t>(listPath.size());
    if (length < 5 || entries < length) {
        // A path of five tiles or more, listed in full, has room for the wall
        // and the branch below. Only a wall asked for before the first path
        // was laid, or a path cut shorter than five tiles, gets here; the
        // generator stays ready for the next wall.
        world().trace().error("CreatePlatform: object '" + gameObject().path() + "': a path of " +
                               std::to_string(entries) + " tiles has no room for a wall and a branch");
        return;
    }
    isCreating = true;
    randomWallPos = pathRandom_.range(0, length - 4);
    const std::int32_t branchLow = randomWallPos + 2, branchHigh = entries - 3;
    if (engine::GameObject* wallTile = listPath[static_cast<std::size_t>(randomWallPos)].get()) {
        if (auto* animator = wallTile->getComponent<engine::Animator>())
            animator->setTrigger("wall");
        else
            world().trace().error("CreatePlatform: tile '" + wallTile->path() + "': no Animator to raise its wall");
    }
    const std::int32_t branch = pathRandom_.range(branchLow, branchHigh + 1);
    if (engine::GameObject* branchTile = listPath[static_cast<std::size_t>(branch)].get())
        currentPos = branchTile->position();
    if (!listPathOld) listPathOld.emplace(std::move(spareOld_));
    *listPathOld = listPath;  // a new copy, in storage of its own
    RemoveOld();
    GlobalValue::levelPathLeft = engine::addSaturated(GlobalValue::levelPathLeft, -1);
    randomPathLength = pathRandom_.range(15, 40);
    CreatePath();
}

void CreatePlatform::RemoveOld() {
    // Before the first CreateWall there is nothing to remove or to keep.
    if (!listPathOld) return;
    if (listPathRemove) {
        float delay = 0;
        for (const engine::ObjectRef& ref : *listPathRemove) {
            delay += 0.1f;
            if (engine::GameObject* tile = ref.get()) tile->sendMessage("Remove", delay);
        }
    }
    if (!listPathRemove) listPathRemove.emplace(std::move(spareRemove_));
    *listPathRemove = *listPathOld;
}
