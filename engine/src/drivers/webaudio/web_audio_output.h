// The browser's sound output: the engine's own mix, played by an AudioWorklet
// on the page's audio context. Only in the web build.
#pragma once

#include <memory>
#include <string>

#include "block_feed.h"
#include "engine/audio/audio_mixer.h"

namespace engine {

struct WebAudioOutputDesc {
    // The mix player's module (mix_player.worklet.js as the page serves it),
    // relative to the page: a script of the page's own origin.
    std::string worklet = "audio-worklet.js";
    webaudio::FeedDesc feed;
};

// Opens when the browser has AudioWorklet (a secure page in a current
// browser); the audio context is made at the second pump, after the first
// frame is shown, and plays from the player's first touch, click or key.
std::unique_ptr<AudioOutput> makeWebAudioOutput(const WebAudioOutputDesc& desc = {});

}  // namespace engine
