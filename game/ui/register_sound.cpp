/*
 * Passes the registry on to SoundManager, the one class registered here.
 */
#include "ui/register_sound.h"

#include "ui/SoundManager.h"

void registerSoundComponents(engine::Registry& registry) { SoundManager::registerClass(registry); }
