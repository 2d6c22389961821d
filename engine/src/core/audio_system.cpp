#include "engine/audio_system.h"

namespace engine {

void AudioSystem::update(double) {}

}  // namespace engine
