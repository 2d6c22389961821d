/*
 * Passes the registry to the registerClass of each component in this group, one after the other.
 * The classes describe themselves, so a new component needs its include and one call here to
 * become known.
 */
#include "run/register_player.h"

#include "run/AutoDestroy.h"
#include "run/Autoplay.h"
#include "run/CameraFollow.h"
#include "run/CameraFrame.h"
#include "run/CharacterLook.h"
#include "run/PickupChooser.h"
#include "run/PlayerController.h"
#include "run/PopFx.h"
#include "run/ReplayWatch.h"

void registerPlayerComponents(engine::Registry& registry) {
    PlayerController::registerClass(registry);
    CameraFollow::registerClass(registry);
    CameraFrame::registerClass(registry);
    CharacterLook::registerClass(registry);
    AutoDestroy::registerClass(registry);
    PopFx::registerClass(registry);
    PickupChooser::registerClass(registry);
    Autoplay::registerClass(registry);
    ReplayWatch::registerClass(registry);
}
