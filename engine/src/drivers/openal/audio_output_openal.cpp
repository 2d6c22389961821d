// OpenAL output (the desktop's): the default device, one streaming source
// fed from AudioMixer::mix through a ring of buffers. Supports a missing
// device (open fails, the engine runs silent), recovers from underruns after
// long frames by restarting the source, and pauses the source in place while
// the game is paused. It lacks device selection and any reaction to a device
// that disappears while playing.
//
// The system's OpenAL is opened on the thread that looks for the device, and
// only where one may be found (openal_backends.h): a machine without sound
// maps neither it nor ALSA.

#include <al.h>
#include <alc.h>

#include <dlfcn.h>

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "openal_backends.h"

#include "engine/audio/audio_mixer.h"

namespace engine {
namespace {

// The OpenAL functions the output calls.
#define ZIGZAG_OPENAL_FUNCTIONS(X)                                                                                 \
    X(alcOpenDevice) X(alcCloseDevice) X(alcCreateContext) X(alcDestroyContext) X(alcMakeContextCurrent)           \
    X(alcGetCurrentContext) X(alGetError) X(alGenSources) X(alDeleteSources) X(alGenBuffers) X(alDeleteBuffers)    \
    X(alBufferData) X(alSourcei) X(alGetSourcei) X(alSourcePlay) X(alSourcePause) X(alSourceStop)                  \
    X(alSourceQueueBuffers) X(alSourceUnqueueBuffers)

struct OpenAL {
#define ZIGZAG_OPENAL_FIELD(name) decltype(&::name) name = nullptr;
    ZIGZAG_OPENAL_FUNCTIONS(ZIGZAG_OPENAL_FIELD)
#undef ZIGZAG_OPENAL_FIELD
};

// ALSA's error handler: file, line, function, error number, printf format.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Opened once, by the first output that looks for a device, and kept loaded
// for good (so is ALSA, which OpenAL brings, so that the handler that drops
// its messages stays in force).
Result<const OpenAL*> openAL() {
    static const Result<const OpenAL*> loaded = []() -> Result<const OpenAL*> {
        void* lib = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* why = dlerror();
            return Error{std::string("audio: OpenAL cannot be loaded (") + (why ? why : "libopenal.so.1") + ")"};
        }
        static OpenAL f;
        bool all = true;
#define ZIGZAG_OPENAL_FOUND(name)                                                       \
    f.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                    \
    all = all && f.name != nullptr;
        ZIGZAG_OPENAL_FUNCTIONS(ZIGZAG_OPENAL_FOUND)
#undef ZIGZAG_OPENAL_FOUND
        if (!all) return Error{"audio: the system's OpenAL lacks functions the game needs"};
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            using SetHandler = int (*)(AlsaErrorHandler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&dropAlsaMessage);
        }
        return &f;
    }();
    return loaded;
}

// The sound libraries print their own notes on standard error (a machine
// with no sound card gets nine lines of them); the engine says what matters
// in one line of its own. OpenAL Soft's level is left as the user set it,
// and ALSA, which it loads when it looks for a device, gets a handler that
// drops its messages (openAL). Where no PulseAudio server can answer, OpenAL
// is told to leave that backend out (openal_backends.h). Once, when the first
// output is made; true when a device may be found at all.
bool prepareSoundLibraries() {
    static const bool mayFind = [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        std::error_code ec;
        const std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
        const auto env = [](const char* name) { return std::getenv(name); };
        // Both asked before the game sets ALSOFT_DRIVERS itself.
        const bool found = openal::deviceMayBeFound(env, exeDir);
        const std::string backends = openal::backendChoice(env, exeDir);
        if (!backends.empty()) setenv("ALSOFT_DRIVERS", backends.c_str(), 0);
        return found;
    }();
    return mayFind;
}

class OpenALAudioOutput final : public AudioOutput {
public:
    explicit OpenALAudioOutput(const OpenALOutputDesc& desc) : desc_(desc) {
        assert(desc.sampleRate > 0 && desc.framesPerBuffer > 0 && desc.bufferCount > 1);
        // Here, on the thread that makes the output: open() may run on a
        // thread of its own while others read the environment.
        mayFindDevice_ = prepareSoundLibraries();
    }
    ~OpenALAudioOutput() override { close(); }

    Status open() override {
        if (device_ != nullptr) return {};
        if (!mayFindDevice_) return Error{"audio: OpenAL: no sound device (no sound card, server or configuration)"};
        Result<const OpenAL*> loaded = openAL();
        if (!loaded) return Error{loaded.error()};
        al_ = *loaded;
        device_ = al_->alcOpenDevice(nullptr);
        if (device_ == nullptr) return Error{"audio: OpenAL: no sound device (alcOpenDevice failed)"};
        const ALCint attributes[] = {ALC_FREQUENCY, desc_.sampleRate, 0};
        context_ = al_->alcCreateContext(device_, attributes);
        if (context_ == nullptr || al_->alcMakeContextCurrent(context_) == ALC_FALSE) {
            close();
            return Error{"audio: OpenAL: cannot create a context on the default device"};
        }
        al_->alGetError();
        al_->alGenSources(1, &source_);
        buffers_.resize(static_cast<std::size_t>(desc_.bufferCount));
        al_->alGenBuffers(desc_.bufferCount, buffers_.data());
        if (al_->alGetError() != AL_NO_ERROR) {
            close();
            return Error{"audio: OpenAL: cannot create the streaming source and buffers"};
        }
        haveObjects_ = true;
        scratch_.assign(static_cast<std::size_t>(desc_.framesPerBuffer) * 2, 0);
        primed_ = false;
        return {};
    }

    void close() override {
        if (haveObjects_) {
            al_->alSourceStop(source_);
            al_->alSourcei(source_, AL_BUFFER, 0);
            al_->alDeleteSources(1, &source_);
            al_->alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
            haveObjects_ = false;
        }
        if (context_ != nullptr) {
            if (al_->alcGetCurrentContext() == context_) al_->alcMakeContextCurrent(nullptr);
            al_->alcDestroyContext(context_);
            context_ = nullptr;
        }
        if (device_ != nullptr) {
            al_->alcCloseDevice(device_);
            device_ = nullptr;
        }
        primed_ = false;
    }

    bool isOpen() const override { return haveObjects_; }

    // Fills every buffer the device has finished with; the voices move on
    // by exactly what was handed over, so the device's clock drives them.
    void setPaused(bool paused) override {
        if (paused == paused_) return;
        paused_ = paused;
        if (!haveObjects_ || !primed_) return;
        if (paused)
            al_->alSourcePause(source_);
        else
            al_->alSourcePlay(source_);
    }

    void pump(AudioMixer& mixer, double /*frameSeconds*/) override {
        if (paused_ || !haveObjects_) return;
        if (!primed_) {
            for (ALuint buffer : buffers_) fill(mixer, buffer);
            al_->alSourceQueueBuffers(source_, static_cast<ALsizei>(buffers_.size()), buffers_.data());
            al_->alSourcePlay(source_);
            primed_ = true;
            return;
        }
        ALint processed = 0;
        al_->alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            al_->alSourceUnqueueBuffers(source_, 1, &buffer);
            fill(mixer, buffer);
            al_->alSourceQueueBuffers(source_, 1, &buffer);
        }
        ALint state = 0;
        al_->alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) al_->alSourcePlay(source_);
    }

private:
    void fill(AudioMixer& mixer, ALuint buffer) {
        mixer.mix(scratch_, desc_.sampleRate);
        mixer.advance(static_cast<double>(desc_.framesPerBuffer) / desc_.sampleRate);
        al_->alBufferData(buffer, AL_FORMAT_STEREO16, scratch_.data(),
                     static_cast<ALsizei>(scratch_.size() * sizeof(std::int16_t)), desc_.sampleRate);
    }

    OpenALOutputDesc desc_;
    bool mayFindDevice_ = true;
    const OpenAL* al_ = nullptr;  // set by the first open() that looks
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALuint source_ = 0;
    std::vector<ALuint> buffers_;
    std::vector<std::int16_t> scratch_;  // one buffer's worth, kept between pumps
    bool haveObjects_ = false;
    bool primed_ = false;  // the ring has been filled and queued once
    bool paused_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> makeOpenALAudioOutput(const OpenALOutputDesc& desc) {
    return std::make_unique<OpenALAudioOutput>(desc);
}

}  // namespace engine
