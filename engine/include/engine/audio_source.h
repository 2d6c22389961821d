// An audio source on a scene object: a volume, a loop switch, an assigned clip
// that Play starts, and one-shots played over whatever the source plays.
#pragma once

#include "engine/component.h"
#include "engine/registry.h"

namespace engine {

struct AudioClip;

class AudioSource : public Component {
public:
    float volume = 1;  // 0 to 1
    bool loop = false;
    const AudioClip* clip = nullptr;

    // Starts the assigned clip ("music CLIP" trace line).
    void Play();
    void Stop();
    // Plays a clip once at volume times `volumeScale`, read now ("sound CLIP SCALE").
    void PlayOneShot(const AudioClip* oneShot, float volumeScale = 1);

    static void registerClass(Registry& registry);
};

}  // namespace engine
