// The browser's sound output: the engine's mixer on the main thread, an
// AudioWorklet (mix_player.worklet.js) on the audio thread.
//
// Every block handed over is one message to the worklet's port, its samples'
// buffer transferred: no AudioBuffer, no source node, no scheduling timer on
// the main thread. The page is not cross-origin isolated (no
// SharedArrayBuffer), so a ring in shared memory is not to be had, and each
// message costs the main thread a fixed price (a tenth of a millisecond, a
// half at 4x on a busy machine): the blocks are long and only a change of
// the mix sends one early (block_feed.h). They are stamped with their place
// on the audio context's clock, which the main thread reads as currentTime:
// nothing comes back from the audio thread while it plays. The worklet plays
// the mix's 22.05 kHz at the context's own rate.
//
// Supports: a context made after the first frame is shown and resumed by the
// player's first touch, click or key (browsers start a page's sound only
// after a gesture; until then the clock stands and so do the voices);
// pausing (the context is suspended, so a hidden page does no audio work);
// a browser without AudioWorklet, or a module that does not load (one line,
// then the game runs on without sound, voices following game time); a level
// meter for tests (Module.zigzagAudio.meter(), answered by the worklet).
// Lacks: choosing a device; reacting to the context being closed by the
// browser (the voices then hold, as while suspended).
#include <emscripten.h>

#include <cstdint>
#include <iostream>
#include <span>

#include "web_audio_output.h"

namespace engine {
namespace {

// clang-format off
EM_JS(int, zigzag_audio_supported, (), {
    return typeof AudioWorkletNode === 'function' && (window.AudioContext || window.webkitAudioContext) ? 1 : 0;
});

// Makes the context, starts loading the worklet's module and listens for the
// gestures that let the context run. Module.zigzagAudio holds the state.
EM_JS(void, zigzag_audio_open, (const char* worklet, int rate), {
    var url = UTF8ToString(worklet);
    var a = Module['zigzagAudio'] = {ctx : null, node : null, failed : "", paused : false, waiting : []};
    var Context = window.AudioContext || window.webkitAudioContext;
    try {
        a.ctx = new Context({latencyHint : 'interactive'});
    } catch (e) {
        a.failed = 'no audio context (' + e + ')';
        return;
    }
    var ctx = a.ctx;
    // Any gesture may be the one the browser counts (touchend and pointerup
    // on a phone, mousedown and keydown elsewhere); once running, they only
    // cost a look at the state.
    a.gestures = [ 'touchstart', 'touchend', 'pointerup', 'mousedown', 'keydown' ];
    a.wake = function() {
        if (!a.paused && ctx.state !== 'running' && ctx.state !== 'closed') ctx.resume().catch(function() {});
    };
    a.gestures.forEach(function(g) { document.addEventListener(g, a.wake, true); });
    // What the worklet has played so far: resolves to { played, silent,
    // peak, blocks, replaced } (see the worklet; peak since the last
    // call), or null before it runs.
    a.meter = function() {
        return new Promise(function(done) {
            if (!a.node) return done(null);
            a.waiting.push(done);
            a.node.port.postMessage('meter');
        });
    };
    ctx.audioWorklet.addModule(url).then(function() {
        if (Module['zigzagAudio'] !== a) return;
        a.node = new AudioWorkletNode(ctx, 'mix-player', {
            numberOfInputs : 0, numberOfOutputs : 1, outputChannelCount : [2], processorOptions : {rate : rate}
        });
        a.node.port.onmessage = function(e) {
            var waiting = a.waiting;
            a.waiting = [];
            waiting.forEach(function(done) { done(e.data); });
        };
        a.node.connect(ctx.destination);
    }).catch(function(e) { a.failed = url + ' did not load (' + e + ')'; });
});

// The context's clock in seconds; -1 while the worklet loads, -2 when the
// sound failed (its reason copied into `reason`).
EM_JS(double, zigzag_audio_clock, (char* reason, int size), {
    var a = Module['zigzagAudio'];
    if (a.failed) {
        stringToUTF8(a.failed, reason, size);
        return -2;
    }
    return a.node ? a.ctx.currentTime : -1;
});

// One message: the samples' own buffer is handed over, not copied again.
EM_JS(void, zigzag_audio_send, (const std::int16_t* stereo, int frames, double at), {
    var from = stereo >> 1;
    var pcm = HEAP16.slice(from, from + 2 * frames);
    Module['zigzagAudio'].node.port.postMessage({at : at, pcm : pcm}, [pcm.buffer]);
});

EM_JS(void, zigzag_audio_pause, (int paused), {
    var a = Module['zigzagAudio'];
    if (!a || !a.ctx) return;
    a.paused = !!paused;
    (paused ? a.ctx.suspend() : a.ctx.resume()).catch(function() {});
});

EM_JS(void, zigzag_audio_close, (), {
    var a = Module['zigzagAudio'];
    if (!a) return;
    Module['zigzagAudio'] = null;
    if (!a.ctx) return;
    a.gestures.forEach(function(g) { document.removeEventListener(g, a.wake, true); });
    if (a.node) a.node.disconnect();
    a.ctx.close().catch(function() {});
});
// clang-format on

class PageSink final : public webaudio::BlockSink {
public:
    void send(std::span<const std::int16_t> stereo, std::int64_t at) override {
        zigzag_audio_send(stereo.data(), static_cast<int>(stereo.size() / 2), static_cast<double>(at));
    }
};

class WebAudioOutput final : public AudioOutput {
public:
    explicit WebAudioOutput(const WebAudioOutputDesc& desc) : desc_(desc), feed_(desc.feed) {}
    ~WebAudioOutput() override { close(); }

    Status open() override {
        if (state_ != State::Closed) return {};
        if (zigzag_audio_supported() == 0)
            return Error{"audio: web audio: this browser has no AudioWorklet (or the page is not a secure one)"};
        state_ = State::FirstPump;
        return {};
    }

    void close() override {
        if (state_ == State::Loading || state_ == State::Playing) zigzag_audio_close();
        state_ = State::Closed;
    }

    bool isOpen() const override { return state_ != State::Closed && state_ != State::Failed; }

    void setPaused(bool paused) override {
        if (paused == paused_) return;
        paused_ = paused;
        if (state_ == State::Loading || state_ == State::Playing) zigzag_audio_pause(paused ? 1 : 0);
    }

    void pump(AudioMixer& mixer, double /*frameSeconds*/) override {
        if (paused_) return;
        switch (state_) {
            case State::FirstPump:
                state_ = State::SecondPump;
                return;
            // After the first frame is shown: the context costs a tenth of a
            // second to make on a phone.
            case State::SecondPump:
                zigzag_audio_open(desc_.worklet.c_str(), desc_.feed.sampleRate);
                state_ = State::Loading;
                return;
            case State::Loading:
            case State::Playing:
                break;
            case State::Closed:
            case State::Failed:
                return;
        }
        char reason[256] = {};
        const double clock = zigzag_audio_clock(reason, static_cast<int>(sizeof reason));
        if (clock < -1.5) {
            std::cerr << "audio: web audio: " << reason << "; running without sound\n";
            zigzag_audio_close();
            state_ = State::Failed;
            return;
        }
        if (clock < 0) return;  // the worklet is on its way; the voices hold
        state_ = State::Playing;
        feed_.feed(mixer, static_cast<std::int64_t>(clock * desc_.feed.sampleRate), sink_);
    }

private:
    enum class State { Closed, FirstPump, SecondPump, Loading, Playing, Failed };

    WebAudioOutputDesc desc_;
    webaudio::BlockFeed feed_;
    PageSink sink_;
    State state_ = State::Closed;
    bool paused_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> makeWebAudioOutput(const WebAudioOutputDesc& desc) {
    return std::make_unique<WebAudioOutput>(desc);
}

}  // namespace engine
