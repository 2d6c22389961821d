// Sound: the mixer shared by every audio source and the device it plays on
// (none in headless runs).
#pragma once

namespace engine {

class Engine;

class AudioSystem {
public:
    AudioSystem(Engine& engine, bool headless) : engine_(engine), headless_(headless) {}
    // Advances playing voices by the frame's duration and feeds the device.
    void update(double seconds);

private:
    Engine& engine_;
    bool headless_;
};

}  // namespace engine
