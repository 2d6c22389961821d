// OpenAL output: the default device, one streaming source fed from
// AudioMixer::mix through a ring of buffers. Supports a missing device (open
// fails, the engine runs silent), a context made after the first frame
// (desc.contextAfterFirstFrame), and recovers from underruns after long
// frames by restarting the source, and pauses the source in place while the
// game is paused. It lacks device selection and any
// reaction to a device that disappears while playing.

#include <al.h>
#include <alc.h>

#include <cassert>
#include <cstdlib>
#include <iostream>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "openal_backends.h"
#endif

#include "engine/audio/audio_mixer.h"

namespace engine {
namespace {

#ifndef __EMSCRIPTEN__
// ALSA's error handler: file, line, function, error number, printf format.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

// The sound libraries print their own notes on standard error (a machine
// with no sound card gets nine lines of them); the engine says what matters
// in one line of its own. OpenAL Soft's level is left as the user set it,
// and ALSA, which it loads when it looks for a device, gets a handler that
// drops its messages. Where no PulseAudio server can answer, OpenAL is told
// to leave that backend out (openal_backends.h). Once, when the first output
// is made.
void quietSoundLibraries() {
#ifndef __EMSCRIPTEN__
    static const bool quieted = [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::string backends =
            openal::backendChoice([](const char* name) { return std::getenv(name); }, self.parent_path());
        if (!backends.empty()) setenv("ALSOFT_DRIVERS", backends.c_str(), 0);
        // Kept loaded for good, so that the handler stays in force.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            using SetHandler = int (*)(AlsaErrorHandler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&dropAlsaMessage);
        }
        return true;
    }();
    (void)quieted;
#endif
}

class OpenALAudioOutput final : public AudioOutput {
public:
    explicit OpenALAudioOutput(const OpenALOutputDesc& desc) : desc_(desc) {
        assert(desc.sampleRate > 0 && desc.framesPerBuffer > 0 && desc.bufferCount > 1);
        // Here, on the thread that makes the output: open() may run on a
        // thread of its own while others read the environment.
        quietSoundLibraries();
    }
    ~OpenALAudioOutput() override { close(); }

    Status open() override {
        if (device_ != nullptr) return {};
        device_ = alcOpenDevice(nullptr);
        if (device_ == nullptr) return Error{"audio: OpenAL: no sound device (alcOpenDevice failed)"};
        if (desc_.contextAfterFirstFrame) {
            contextWaits_ = Waits::FirstPump;
            return {};
        }
        return makeContext();
    }

    Status makeContext() {
        const ALCint attributes[] = {ALC_FREQUENCY, desc_.sampleRate, 0};
        context_ = alcCreateContext(device_, attributes);
        if (context_ == nullptr || alcMakeContextCurrent(context_) == ALC_FALSE) {
            close();
            return Error{"audio: OpenAL: cannot create a context on the default device"};
        }
        alGetError();
        alGenSources(1, &source_);
        buffers_.resize(static_cast<std::size_t>(desc_.bufferCount));
        alGenBuffers(desc_.bufferCount, buffers_.data());
        if (alGetError() != AL_NO_ERROR) {
            close();
            return Error{"audio: OpenAL: cannot create the streaming source and buffers"};
        }
        contextWaits_ = Waits::No;
        haveObjects_ = true;
        scratch_.assign(static_cast<std::size_t>(desc_.framesPerBuffer) * 2, 0);
        primed_ = false;
        return {};
    }

    void close() override {
        if (haveObjects_) {
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
            alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
            haveObjects_ = false;
        }
        if (context_ != nullptr) {
            if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
            context_ = nullptr;
        }
        if (device_ != nullptr) {
            alcCloseDevice(device_);
            device_ = nullptr;
        }
        primed_ = false;
        contextWaits_ = Waits::No;
    }

    bool isOpen() const override { return haveObjects_ || contextWaits_ != Waits::No; }

    // Fills every buffer the device has finished with; the voices move on
    // by exactly what was handed over, so the device's clock drives them.
    void setPaused(bool paused) override {
        if (paused == paused_) return;
        paused_ = paused;
        if (!haveObjects_ || !primed_) return;
        if (paused)
            alSourcePause(source_);
        else
            alSourcePlay(source_);
    }

    void pump(AudioMixer& mixer, double /*frameSeconds*/) override {
        if (paused_) return;
        if (contextWaits_ == Waits::FirstPump) {
            contextWaits_ = Waits::SecondPump;
            return;
        }
        if (contextWaits_ == Waits::SecondPump) {
            if (Status made = makeContext(); !made) {
                std::cerr << made.error() << "; running without sound\n";
                return;
            }
        }
        if (!haveObjects_) return;
        if (!primed_) {
            for (ALuint buffer : buffers_) fill(mixer, buffer);
            alSourceQueueBuffers(source_, static_cast<ALsizei>(buffers_.size()), buffers_.data());
            alSourcePlay(source_);
            primed_ = true;
            return;
        }
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source_, 1, &buffer);
            fill(mixer, buffer);
            alSourceQueueBuffers(source_, 1, &buffer);
        }
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(source_);
    }

private:
    void fill(AudioMixer& mixer, ALuint buffer) {
        mixer.mix(scratch_, desc_.sampleRate);
        mixer.advance(static_cast<double>(desc_.framesPerBuffer) / desc_.sampleRate);
        alBufferData(buffer, AL_FORMAT_STEREO16, scratch_.data(),
                     static_cast<ALsizei>(scratch_.size() * sizeof(std::int16_t)), desc_.sampleRate);
    }

    OpenALOutputDesc desc_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALuint source_ = 0;
    std::vector<ALuint> buffers_;
    std::vector<std::int16_t> scratch_;  // one buffer's worth, kept between pumps
    bool haveObjects_ = false;
    bool primed_ = false;  // the ring has been filled and queued once
    bool paused_ = false;
    enum class Waits { No, FirstPump, SecondPump } contextWaits_ = Waits::No;  // desc.contextAfterFirstFrame
};

}  // namespace

std::unique_ptr<AudioOutput> makeOpenALAudioOutput(const OpenALOutputDesc& desc) {
    return std::make_unique<OpenALAudioOutput>(desc);
}

}  // namespace engine
