/*
 * Describes the manager, the path generator and the tile to the registry, giving each class a name
 * and tying named fields and operations to its members. The strings are separate from the C++
 * names, so renaming a member leaves the registered name as it was.
 */
#include "run/register_run.h"

#include "engine/core/field_codec.h"
#include "engine/core/registry.h"
#include "run/CreatePlatform.h"
#include "run/GameManager.h"
#include "run/Platform.h"

void registerRunComponents(engine::Registry& registry) {
    registry.add<GameManager>("GameManager")
        .op("Play", &GameManager::Play)
        .op("GameSuccess", &GameManager::GameSuccess)
        .op("GameOver", &GameManager::GameOver)
        .op("Restart", &GameManager::Restart);

    // The two path lengths are registered with the bounds 0 and kMaxPathTiles, the generator's own
    // constant, so a change to that limit carries over to both.
    registry.add<CreatePlatform>("CreatePlatform")
        .field("platformLeft", &CreatePlatform::platformLeft)
        .field("platformLeftDoor", &CreatePlatform::platformLeftDoor)
        .field("platformRight", &CreatePlatform::platformRight)
        .field("platformRightDoor", &CreatePlatform::platformRightDoor)
        .field("rateCreatePoint", &CreatePlatform::rateCreatePoint)
        .field("randomPathLength", &CreatePlatform::randomPathLength, {0, CreatePlatform::kMaxPathTiles})
        .field("countPathCreate", &CreatePlatform::countPathCreate, {0, CreatePlatform::kMaxPathTiles})
        .field("listPath", &CreatePlatform::listPath)
        .op("CreateWall", &CreatePlatform::CreateWall);

    registry.add<Platform>("Platform")
        .field("Point", &Platform::Point)
        .field("CorrectTurn", &Platform::CorrectTurn)
        .op("FirstPlatformOfPaths", &Platform::FirstPlatformOfPaths)
        .op("PointOn", &Platform::PointOn)
        .op("WallOn", &Platform::WallOn)
        .op("HitWall", &Platform::HitWall)
        .op("Remove", &Platform::Remove)
        .op("Destroy", &Platform::Destroy);
}
