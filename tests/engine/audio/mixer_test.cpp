/*
 * Checks audio clip loading and software mixing, from bytes on disk to the 16-bit stereo samples a
 * device would get. The loader tests build WAV files in memory from a description, write them to a
 * temporary folder and compare the decoded clip or the error line. The tests of the shipped clips
 * measure levels, loop seams and lengths, and compare streamed Ogg music with the same music
 * decoded whole. The mixer tests mostly use constant or ramp clips, so that an expected output
 * sample can be worked out by hand. Throughout, mix() only reads at a voice's present position,
 * while advance() and update() move it, so the order of those calls decides what is heard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "support/allocation_count.h"

namespace {

using engine::AudioClip;
using engine::AudioMixer;
using engine::VoiceId;

// ---- WAV files written by the tests ----------------------------------------

void putU16(std::vector<std::uint8_t>& b, unsigned v) {
    // Low byte first, as RIFF files store numbers: 0x1234 becomes 0x34, 0x12. Bits above the
    // sixteenth are dropped.
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void putU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    // The low half goes first to keep the whole number little-endian: 22050 is 0x5622 and comes
    // out as 22 56 00 00.
    putU16(b, v & 0xFFFF);
    putU16(b, v >> 16);
}
void putTag(std::vector<std::uint8_t>& b, const char* tag) {
    // Exactly four characters are read and no terminator is written, so a shorter tag must be
    // padded by the caller, as "fmt " is with its space.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// Describes a WAV file to be built. The defaults, once samples are added, give a valid 16-bit mono
// PCM file, so a test changes only the fields it is about and the error it sees comes from that
// change.
struct WavLayout {
    const char* riff = "RIFF";
    unsigned format = 1;
    unsigned channels = 1;
    std::uint32_t rate = 22050;
    unsigned bits = 16;
    // Signed so that 0 remains a value that can be written on purpose; only a negative number asks
    // for the computed alignment.
    int blockAlign = -1;  // -1: channels * bits / 8
    std::vector<std::int16_t> samples;
    // Changes only the size field of the data chunk; the bytes written stay those of the samples,
    // which is how a truncated file is made.
    int declaredDataBytes = -1;  // -1: what is written
    bool oddChunkBeforeFmt = false;
    bool writeFmt = true;
    bool writeData = true;
    // Moves the data chunk ahead of fmt. It is then written whatever writeData says.
    bool dataBeforeFmt = false;
};

// Builds the fmt and data payloads first, then strings the chunks together in the order the layout
// asks for, and puts the RIFF header on last because it needs the finished body's size. Nothing is
// validated here: broken layouts have to come out as broken files.
std::vector<std::uint8_t> buildWav(const WavLayout& w) {
    std::vector<std::uint8_t> fmt;
    putU16(fmt, w.format);
    putU16(fmt, w.channels);
    putU32(fmt, w.rate);
    // Bytes in one frame across all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    const unsigned align = w.blockAlign >= 0 ? static_cast<unsigned>(w.blockAlign) : w.channels * w.bits / 8;
    // Bytes per second, so 44100 Hz with 4-byte frames gives 176400. An overridden alignment
    // carries through to this field too.
    putU32(fmt, w.rate * align);
    putU16(fmt, align);
    putU16(fmt, w.bits);
    // The extensible form adds a 22-byte extension: 2 for the valid bits, 4 for the speaker mask
    // and 16 for the sub-format GUID. With the 16 basic bytes and the 2-byte length, the chunk
    // comes to 40 bytes.
    if (w.format == 0xFFFE) {
        putU16(fmt, 22);
        putU16(fmt, w.bits);
        putU32(fmt, 0);
        putU16(fmt, 1);  // sub-format: PCM, then the rest of its GUID
        const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), rest, rest + 14);
    }
    std::vector<std::uint8_t> data;
    for (std::int16_t s : w.samples) putU16(data, static_cast<std::uint16_t>(s));

    std::vector<std::uint8_t> body;
    putTag(body, "WAVE");
    // The size field is passed apart from the bytes so that a chunk can claim a length it does not
    // have.
    auto chunk = [&body](const char* tag, const std::vector<std::uint8_t>& bytes, std::uint32_t size) {
        putTag(body, tag);
        putU32(body, size);
        body.insert(body.end(), bytes.begin(), bytes.end());
        // RIFF chunks start at even offsets, so an odd payload gets a pad byte that its size field
        // does not count. The 5-byte LIST chunk takes up 6 bytes, and a reader that skipped only 5
        // would miss the fmt tag by one.
        if (bytes.size() % 2 == 1) body.push_back(0);
    };
    const auto dataSize = static_cast<std::uint32_t>(
        w.declaredDataBytes >= 0 ? static_cast<std::size_t>(w.declaredDataBytes) : data.size());
    if (w.oddChunkBeforeFmt) chunk("LIST", {'I', 'N', 'F', 'O', 'x'}, 5);
    if (w.dataBeforeFmt) chunk("data", data, dataSize);
    if (w.writeFmt) chunk("fmt ", fmt, static_cast<std::uint32_t>(fmt.size()));
    if (w.writeData && !w.dataBeforeFmt) chunk("data", data, dataSize);

    std::vector<std::uint8_t> file;
    putTag(file, w.riff);
    // The RIFF size counts everything after itself, starting with the WAVE tag, and so leaves out
    // the 8 bytes of tag and size in front.
    putU32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Gives each test an empty temporary folder and removes it afterwards.
class AudioFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the suite and test name, so that different tests running in separate
        // processes at once do not delete each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("zigzag_audio_") + info->test_suite_name() + "_" + info->name());
        // Clears what a run that was cut short may have left, since TearDown() would not have run
        // then.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Replaces any file of the same name. The stream is closed when the function returns, so the
    // bytes are on disk before the caller loads the path; binary mode keeps byte 10 from being
    // translated as a line end.
    std::filesystem::path write(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir_ / file;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(AudioFiles, DecodesMonoAndStereoWav) {
    struct Case {
        const char* label;
        unsigned format;
        unsigned channels;
        std::uint32_t rate;
        bool oddChunk;
    };
    const Case cases[] = {
        {"mono", 1, 1, 22050, false},
        {"stereo", 1, 2, 44100, false},
        {"odd-sized chunk before fmt", 1, 1, 8000, true},
        {"extensible PCM", 0xFFFE, 2, 48000, false},
    };
    // Holds both ends of the 16-bit range and small values either side of zero, so swapped bytes
    // or a lost sign would show. Eight samples make 8 mono frames or 4 stereo ones, a whole number
    // in both cases.
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 256};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WavLayout layout;
        layout.format = c.format;
        layout.channels = c.channels;
        layout.rate = c.rate;
        layout.samples = samples;
        layout.oddChunkBeforeFmt = c.oddChunk;
        const auto path = write("clip.wav", buildWav(layout));

        auto result = engine::loadAudioClip(path, "Beep");
        ASSERT_TRUE(result.ok()) << result.error();
        const AudioClip& clip = *result;
        EXPECT_EQ(clip.name, "Beep");
        EXPECT_EQ(clip.sampleRate, static_cast<int>(c.rate));
        EXPECT_EQ(clip.channels, static_cast<int>(c.channels));
        EXPECT_EQ(clip.samples, samples);
        EXPECT_EQ(clip.frames(), samples.size() / c.channels);
        // Duration counts frames, not samples: the stereo case lasts 4 / 44100 s, not 8 / 44100 s.
        EXPECT_DOUBLE_EQ(clip.duration(), static_cast<double>(samples.size() / c.channels) / c.rate);
    }
}

TEST_F(AudioFiles, RejectsWhatItCannotPlay) {
    struct Case {
        const char* label;
        WavLayout layout;
        const char* expected;  // part of the error line
    };
    const std::vector<std::int16_t> some = {1, 2, 3, 4};
    std::vector<Case> cases;
    // Starts from a valid mono layout of four samples and lets the given function spoil it. The
    // parameter is auto because each lambda has a type of its own.
    auto add = [&](const char* label, auto change, const char* expected) {
        WavLayout layout;
        layout.samples = some;
        change(layout);
        cases.push_back({label, layout, expected});
    };
    add(
        "not RIFF", [](WavLayout& s) { s.riff = "RIFX"; }, "not a RIFF WAVE file");
    add(
        "8-bit", [](WavLayout& s) { s.bits = 8; }, "8-bit samples are not supported");
    add(
        "float",
        [](WavLayout& s) {
            // Format 3 is IEEE float. The width is set to 32 bits as well, so the file is a
            // plausible float file and is turned down for its format.
            s.format = 3;
            s.bits = 32;
        },
        "floating-point samples are not supported");
    // The four samples take 8 bytes while the chunk claims 400.
    add(
        "truncated data chunk", [](WavLayout& s) { s.declaredDataBytes = 400; }, "truncated data chunk");
    add(
        "zero channels",
        [](WavLayout& s) {
            s.channels = 0;
            s.blockAlign = 0;
        },
        "zero channels");
    add(
        "three channels",
        [](WavLayout& s) {
            s.channels = 3;
            // Three samples make exactly one frame of three channels, leaving the channel count as
            // the only thing wrong.
            s.samples = {1, 2, 3};
        },
        "3 channels are not supported");
    add(
        "compressed format", [](WavLayout& s) { s.format = 2; }, "sample format 2 is not supported");
    // Mono 16-bit frames take 2 bytes, so an alignment of 4 contradicts the other fields.
    add(
        "wrong block alignment", [](WavLayout& s) { s.blockAlign = 4; }, "block alignment 4");
    add(
        "zero sample rate", [](WavLayout& s) { s.rate = 0; }, "sample rate 0");
    add(
        "no fmt chunk",
        [](WavLayout& s) {
            s.writeFmt = false;
            // The data chunk goes too; left in, it would be a data chunk with no fmt before it,
            // which has an error message of its own.
            s.writeData = false;
        },
        "no fmt chunk");
    add(
        "no data chunk", [](WavLayout& s) { s.writeData = false; }, "no data chunk");
    add(
        "data before fmt", [](WavLayout& s) { s.dataBeforeFmt = true; }, "data chunk comes before the fmt chunk");
    add(
        "empty data", [](WavLayout& s) { s.samples.clear(); }, "holds no samples");
    add(
        "half a frame",
        [](WavLayout& s) {
            s.channels = 2;
            // Three samples are 6 bytes, and with 4-byte stereo frames that is one and a half
            // frames.
            s.samples = {1, 2, 3};
        },
        "not a whole number of frames");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = write("bad.wav", buildWav(c.layout));
        auto result = engine::loadAudioClip(path, "Bad");
        ASSERT_FALSE(result.ok());
        const std::string& error = result.error();
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix: every error names the file it is about.
        EXPECT_EQ(error.rfind("audio: " + path.string() + ": ", 0), 0u) << error;
        // The message has to fit on one log line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST_F(AudioFiles, RejectsMissingShortAndBrokenFiles) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool create;
        const char* expected;
    };
    // Byte-level files too short or broken for buildWav() to describe. In the two overrunning ones
    // the RIFF size 14 is right (4 for WAVE, 8 for a chunk header, 2 of payload); it is the inner
    // chunk that claims 100 or 16 bytes and has only 2.
    const Case cases[] = {
        {"missing file", {}, false, "cannot open file"},
        {"empty file", {}, true, "not a RIFF WAVE file"},
        {"header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, true, "no fmt chunk"},
        {"chunk longer than the file",
         {'R', 'I', 'F', 'F', 14, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 100, 0, 0, 0, 1, 2},
         true,
         "chunk 'LIST' runs past the end of the file"},
        {"fmt longer than the file",
         {'R', 'I', 'F', 'F', 14, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0},
         true,
         "fmt chunk runs past the end of the file"},
        {"broken Ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0}, true, "not a readable Ogg Vorbis stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case uses the .ogg name, the RIFF ones included, and those still expect WAV
        // errors: the format is told from the first bytes, not from the extension.
        const auto path = dir_ / "x.ogg";
        // Takes away the previous case's file, so that the missing-file case holds wherever it
        // stands in the table.
        std::filesystem::remove(path);
        if (c.create) write("x.ogg", c.bytes);
        auto result = engine::loadAudioClip(path, "X");
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.expected), std::string::npos) << result.error();
    }
}

// ---- the game's own clips ---------------------------------------------------

double peakDb(const AudioClip& clip) {
    // Samples are widened to int before abs(), because 32768, the magnitude of -32768, does not
    // fit in 16 bits. Full scale gives 0 dB and a peak of 16384 about -6 dB; a silent clip gives
    // minus infinity.
    int peak = 0;
    for (std::int16_t s : clip.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return 20.0 * std::log10(peak / 32768.0);
}

// Average level over the whole clip, all channels pooled. The factor is 10 rather than 20 because
// the mean square is never rooted: a constant tenth of full scale has a mean square of 0.01 and
// gives -20 dB. The clip must hold samples, or the division is 0 / 0.
double rmsDb(const AudioClip& clip) {
    double sum = 0;
    for (std::int16_t s : clip.samples) sum += static_cast<double>(s) * s;
    return 10.0 * std::log10(sum / static_cast<double>(clip.samples.size()) / (32768.0 * 32768.0));
}

TEST(GameClips, AllLoadWithTheirLengthsAndLevels) {
    struct Case {
        const char* name;
        const char* extension;
        double minSeconds, maxSeconds;
    };
    const Case cases[] = {
        {"Start", ".wav", 0.4, 0.8},    {"Click", ".wav", 0.02, 0.1},      {"Turn", ".wav", 0.04, 0.12},
        {"HitWall", ".wav", 0.12, 0.3}, {"CorrectTurn", ".wav", 0.2, 0.4}, {"CollectPoint", ".wav", 0.1, 0.25},
        {"Finish", ".wav", 0.7, 1.3},   {"Lose", ".wav", 0.9, 1.3},        {"Music1", ".ogg", 8.0, 12.0},
        {"Music2", ".ogg", 8.0, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = std::filesystem::path(ZIGZAG_ASSET_DIR) / "clips" / (std::string(c.name) + c.extension);
        auto result = engine::loadAudioClip(path, c.name);
        ASSERT_TRUE(result.ok()) << result.error();
        const AudioClip& clip = *result;
        EXPECT_EQ(clip.name, c.name);
        EXPECT_GE(clip.duration(), c.minSeconds);
        EXPECT_LE(clip.duration(), c.maxSeconds);
        EXPECT_EQ(clip.sampleRate, 22050);
        // Effects are judged by peak and music by average level, since a short hit and a long
        // steady loop with equal peaks are not equally loud.
        if (std::string(c.extension) == ".wav") {
            // Effects: mono, peaking near -3 dBFS.
            EXPECT_EQ(clip.channels, 1);
            EXPECT_NEAR(peakDb(clip), -3.0, 0.5);
        } else {
            // Music: a calm level well under the effects, never clipping.
            EXPECT_NEAR(rmsDb(clip), -22.0, 2.0);
            EXPECT_LE(peakDb(clip), -0.5);
            EXPECT_GE(peakDb(clip), -14.0);
        }
    }
}

TEST(GameClips, MusicLoopsWithoutAClickAtTheSeam) {
    for (const char* name : {"Music1", "Music2"}) {
        SCOPED_TRACE(name);
        auto result = engine::loadAudioClip(
            std::filesystem::path(ZIGZAG_ASSET_DIR) / "clips" / (std::string(name) + ".ogg"), name);
        ASSERT_TRUE(result.ok()) << result.error();
        const AudioClip& clip = *result;
        // Samples are interleaved, so sample c of frame f lies at f * ch + c, and neighbours
        // within one channel are ch apart.
        const std::size_t ch = static_cast<std::size_t>(clip.channels);
        const std::size_t frames = clip.frames();
        // At least three frames, so that there are steps to sort and the index into them below is
        // valid.
        ASSERT_GT(frames, 2u);
        for (std::size_t c = 0; c < ch; ++c) {
            // The jump from the last frame back to the first is no bigger than
            // the steps the music takes most of the time; a cut in mid-wave
            // would stand out far above them.
            std::vector<int> steps;
            for (std::size_t f = 1; f < frames; ++f)
                steps.push_back(std::abs(clip.samples[f * ch + c] - clip.samples[(f - 1) * ch + c]));
            std::sort(steps.begin(), steps.end());
            // The 99th percentile of the sorted steps: of 1000 steps it is the one at index 990.
            // Taking the largest instead would let one sharp attack in the music excuse a bad
            // seam.
            const int usual = steps[steps.size() * 99 / 100];
            const int seam = std::abs(clip.samples[c] - clip.samples[(frames - 1) * ch + c]);
            EXPECT_LE(seam, usual) << "channel " << c;
        }
    }
}

// ---- the mixer ----------------------------------------------------------------

AudioClip constantClip(std::size_t frames, int rate, std::int16_t value, int channels = 1) {
    // A clip with the same value in every sample. Blending between equal neighbours gives that
    // value again, so the expected output does not depend on how the mixer interpolates.
    AudioClip clip;
    clip.name = "Const";
    clip.sampleRate = rate;
    clip.channels = channels;
    clip.samples.assign(frames * static_cast<std::size_t>(channels), value);
    return clip;
}

// Largest magnitude in an output buffer, left and right together, as an int so that -32768 counts
// as 32768.
int peakOf(const std::vector<std::int16_t>& out) {
    int peak = 0;
    for (std::int16_t s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST(AudioMixer, OneShotEndsWithItsClip) {
    const AudioClip clip = constantClip(2205, 22050, 1000);  // 0.1 s
    struct Case {
        const char* label;
        std::vector<double> steps;
        bool playing;
    };
    // The clip is 2205 frames long. 0.099 s reaches frame 2182.95 and the voice still plays; 0.1 s
    // reaches the end exactly, and that already counts as finished. Cutting the same time into
    // small steps must not change the outcome.
    const Case cases[] = {
        {"nothing yet", {}, true},
        {"just short", {0.099}, true},
        {"in small frames, just short", {0.03, 0.03, 0.03, 0.009}, true},
        {"exactly its length", {0.1}, false},
        {"in small frames, past the end", {0.03, 0.03, 0.03, 0.03}, false},
        {"one long frame", {0.5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AudioMixer mixer;
        const VoiceId v = mixer.startClip(&clip, 1.0f, false);
        ASSERT_TRUE(v.isValid());
        for (double s : c.steps) mixer.advance(s);
        EXPECT_EQ(mixer.isPlaying(v), c.playing);
        // A finished voice also gives its slot back, so it is no longer counted.
        EXPECT_EQ(mixer.activeVoices(), c.playing ? 1u : 0u);
    }
}

TEST(AudioMixer, LoopKeepsGoingAndWraps) {
    // A ramp shows where in the clip the voice is.
    AudioClip ramp;
    ramp.name = "Ramp";
    ramp.sampleRate = 1000;
    ramp.channels = 1;
    // One second at 1000 Hz, where frame n holds 10 * n. The top value is 9990, well within 16
    // bits.
    for (int i = 0; i < 1000; ++i) ramp.samples.push_back(static_cast<std::int16_t>(i * 10));

    AudioMixer mixer;
    const VoiceId loop = mixer.startClip(&ramp, 1.0f, true);
    for (int i = 0; i < 100; ++i) mixer.advance(0.37);  // 37 s: 37 times round
    EXPECT_TRUE(mixer.isPlaying(loop));
    std::vector<std::int16_t> out(2 * 4);
    // Mixing at the clip's own rate reads one clip frame per output frame. The even indices are
    // the left side, so out[2] is frame 1.
    mixer.mix(out, 1000);
    // Back at the start of the clip; from mid-clip it would read other values.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[4], 20);

    // Mixing across the end reads the start again.
    mixer.advance(0.998);
    // The earlier mix() did not move the voice: from 0 the advance lands on frame 998, which reads
    // 9980. Had those four mixed frames been consumed, the voice would have wrapped already and
    // the first sample would be 20.
    mixer.mix(out, 1000);
    EXPECT_EQ(out[0], 9980);
    EXPECT_EQ(out[2], 9990);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[6], 10);
}

TEST(AudioMixer, GainScalesTheMixedOutput) {
    const AudioClip clip = constantClip(1000, 22050, 20000);
    AudioMixer mixer;
    const VoiceId v = mixer.startClip(&clip, 1.0f, false);
    // 256 frames at the clip's own rate stay well inside its 1000 frames, so no silent tail enters
    // the comparison.
    std::vector<std::int16_t> full(2 * 256), quiet(2 * 256);
    mixer.mix(full, 22050);
    mixer.setGain(v, 0.45f);
    mixer.mix(quiet, 22050);
    EXPECT_EQ(peakOf(full), 20000);
    // 20000 * 0.45 is 9000; the margin of 1 allows for 0.45 not being exact as a float.
    EXPECT_NEAR(peakOf(quiet), 9000, 1);
    mixer.setGain(v, 0.0f);
    mixer.mix(quiet, 22050);
    // The buffer still held the quieter mix, so a peak of 0 also shows that mix() overwrites its
    // output and does not add to it.
    EXPECT_EQ(peakOf(quiet), 0);
}

TEST(AudioMixer, SilenceMixesToZero) {
    const AudioClip silent = constantClip(500, 22050, 0);
    const AudioClip loud = constantClip(500, 22050, 12000);
    struct Case {
        const char* label;
        const AudioClip* clip;  // null: no voice
        float gain;
    };
    const Case cases[] = {{"no voices", nullptr, 1.0f}, {"silent clip", &silent, 1.0f}, {"gain 0", &loud, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AudioMixer mixer;
        if (c.clip) mixer.startClip(c.clip, c.gain, true);
        // Filled with 77 beforehand, so any sample the mixer leaves untouched fails the check,
        // even with no voice playing.
        std::vector<std::int16_t> out(2 * 700, 77);  // longer than one mixing block
        mixer.mix(out, 44100);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
    }
}

TEST(AudioMixer, MonoFeedsBothSidesAndStereoStaysApart) {
    AudioClip stereo;
    stereo.name = "Stereo";
    stereo.sampleRate = 22050;
    stereo.channels = 2;
    stereo.samples = {1000, -3000, 1000, -3000, 1000, -3000, 1000, -3000};
    const AudioClip mono = constantClip(4, 22050, 500);

    AudioMixer mixer;
    mixer.startClip(&stereo, 1.0f, true);
    mixer.startClip(&mono, 1.0f, true);
    std::vector<std::int16_t> out(2 * 3);
    mixer.mix(out, 22050);
    for (std::size_t f = 0; f < 3; ++f) {
        // Voices are added side by side: 1000 + 500 on the left and -3000 + 500 on the right. The
        // mono clip goes into both sides at full level, not halved.
        EXPECT_EQ(out[2 * f], 1500);
        EXPECT_EQ(out[2 * f + 1], -2500);
    }
}

TEST(AudioMixer, ResamplesToTheOutputRate) {
    // 100 frames at 22050 Hz last 200 frames at 44100 Hz, then silence.
    const AudioClip clip = constantClip(100, 22050, 8000);
    AudioMixer mixer;
    mixer.startClip(&clip, 1.0f, false);
    std::vector<std::int16_t> out(2 * 400);
    mixer.mix(out, 44100);
    EXPECT_EQ(out[2 * 0], 8000);
    // Output frame 197 reads clip position 98.5, between two samples that are both inside the
    // clip. Position 100, the first past the end, is reached at output frame 200.
    EXPECT_EQ(out[2 * 197], 8000);
    EXPECT_EQ(out[2 * 200], 0);
    EXPECT_EQ(out[2 * 399], 0);
}

TEST(AudioMixer, LoudVoicesClipInsteadOfWrapping) {
    const AudioClip up = constantClip(300, 22050, 30000);
    const AudioClip down = constantClip(300, 22050, -30000);
    for (const AudioClip* clip : {&up, &down}) {
        AudioMixer mixer;
        mixer.startClip(clip, 1.0f, false);
        mixer.startClip(clip, 1.0f, false);
        std::vector<std::int16_t> out(2 * 300);
        mixer.mix(out, 22050);
        // The two voices sum to 60000 or -60000, which must stop at the limits of 16 bits. Wrapped
        // round, 60000 would become -5536, a loud crackle.
        EXPECT_EQ(out[0], clip == &up ? 32767 : -32768);
        EXPECT_EQ(out[599], clip == &up ? 32767 : -32768);
    }
}

TEST(AudioMixer, FullTableDropsTheOldestOneShot) {
    // One second long, and no time is advanced in this test, so a voice that disappears was pushed
    // out and did not simply end.
    const AudioClip clip = constantClip(22050, 22050, 100);
    AudioMixer mixer;
    const VoiceId loop = mixer.startClip(&clip, 1.0f, true);
    std::vector<VoiceId> shots;
    // Counts from 1 because the loop already holds one voice.
    for (std::size_t i = 1; i < AudioMixer::kMaxVoices; ++i) shots.push_back(mixer.startClip(&clip, 1.0f, false));
    ASSERT_EQ(mixer.activeVoices(), AudioMixer::kMaxVoices);

    const VoiceId extra = mixer.startClip(&clip, 1.0f, false);
    EXPECT_TRUE(mixer.isPlaying(extra));
    // The loop is older than every one-shot and still stays: only one-shots are given up to make
    // room.
    EXPECT_TRUE(mixer.isPlaying(loop));
    EXPECT_FALSE(mixer.isPlaying(shots[0]));
    EXPECT_TRUE(mixer.isPlaying(shots[1]));
    EXPECT_EQ(mixer.activeVoices(), AudioMixer::kMaxVoices);

    // The next one makes room by dropping the next oldest.
    mixer.startClip(&clip, 1.0f, false);
    EXPECT_FALSE(mixer.isPlaying(shots[1]));
    EXPECT_TRUE(mixer.isPlaying(extra));

    AudioMixer loops;
    for (std::size_t i = 0; i < AudioMixer::kMaxVoices; ++i) loops.startClip(&clip, 1.0f, true);
    // With nothing but loops in the table there is nothing to drop, so the start is refused with
    // an invalid handle and the loops play on. Callers must expect that answer.
    EXPECT_FALSE(loops.startClip(&clip, 1.0f, false).isValid());
    EXPECT_EQ(loops.activeVoices(), AudioMixer::kMaxVoices);
}

TEST(AudioMixer, StaleHandlesTouchNothing) {
    const AudioClip shortClip = constantClip(100, 22050, 4000);
    AudioMixer mixer;
    const VoiceId old = mixer.startClip(&shortClip, 1.0f, false);
    // The clip lasts about 4.5 ms, so one second surely ends it and frees its slot.
    mixer.advance(1.0);
    ASSERT_FALSE(mixer.isPlaying(old));
    const VoiceId fresh = mixer.startClip(&shortClip, 1.0f, true);
    ASSERT_EQ(fresh.slot, old.slot);  // the same slot is reused
    // Both handles name the same slot, so the mixer must tell them apart by more than the slot.
    // Otherwise this gain of 0 or the stop() below would hit the new voice, and the 4000 read
    // afterwards would be lost.
    mixer.setGain(old, 0.0f);
    mixer.stop(old);
    EXPECT_TRUE(mixer.isPlaying(fresh));
    std::vector<std::int16_t> out(2 * 8);
    mixer.mix(out, 22050);
    EXPECT_EQ(out[0], 4000);
    EXPECT_FALSE(mixer.isPlaying(VoiceId{}));
    mixer.stop(VoiceId{1000, 1});  // out of range: ignored
    EXPECT_EQ(mixer.activeVoices(), 1u);
}

TEST(AudioMixer, SteadyStateAllocatesNothing) {
    const AudioClip clip = constantClip(22050, 22050, 3000);
    AudioMixer mixer;
    engine::NullAudioOutput null;
    ASSERT_TRUE(null.open().ok());
    mixer.setOutput(&null);
    std::vector<std::int16_t> out(2 * 1024);
    mixer.startClip(&clip, 0.5f, true);

    // Taken after the buffer, the clip and the first voice are set up. From here on even starting
    // a voice is included: the loop does so every tenth frame, 20 times in all.
    const std::uint64_t before = allocationCount();
    for (int frame = 0; frame < 200; ++frame) {
        if (frame % 10 == 0) mixer.startClip(&clip, 1.0f, false);
        mixer.update(1.0 / 60.0);
        mixer.mix(out, 44100);
        mixer.advance(0.001);
    }
    EXPECT_EQ(allocationCount() - before, 0u);
    // Guards against an empty success: the counted stretch really did mix sound.
    EXPECT_GT(peakOf(out), 0);
}

TEST(AudioMixer, UpdateFollowsGameTimeWithoutADevice) {
    const AudioClip clip = constantClip(2205, 22050, 1000);  // 0.1 s
    engine::NullAudioOutput null;
    struct Case {
        const char* label;
        engine::AudioOutput* output;
    };
    ASSERT_TRUE(null.open().ok());
    const Case cases[] = {{"no output", nullptr}, {"null output", &null}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AudioMixer mixer;
        mixer.setOutput(c.output);
        const VoiceId v = mixer.startClip(&clip, 1.0f, false);
        // Five updates come to 0.095 s, just short of the clip's 0.1 s; the sixth brings 0.114 s
        // and ends it. A null output must give the same timing as none.
        for (int i = 0; i < 5; ++i) mixer.update(0.019);
        EXPECT_TRUE(mixer.isPlaying(v));
        mixer.update(0.019);
        EXPECT_FALSE(mixer.isPlaying(v));
    }
}

TEST(OpenALOutput, OpensASilentDeviceAndStreamsTheMixer) {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    // The driver variable is set before this because OpenAL reads it when it looks for its
    // backends. With "null" the test needs no sound hardware.
    auto output = engine::makeOpenALAudioOutput({.sampleRate = 44100, .framesPerBuffer = 1024, .bufferCount = 4});
    const engine::Status opened = output->open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(output->isOpen());

    // The first pump fills the whole ring (4 * 1024 frames, about 93 ms),
    // so a 50 ms one-shot has been handed over in full and a 1 s one has not.
    const AudioClip shortClip = constantClip(1102, 22050, 1000);
    const AudioClip longClip = constantClip(22050, 22050, 1000);
    AudioMixer mixer;
    mixer.setOutput(output.get());
    const VoiceId s = mixer.startClip(&shortClip, 1.0f, false);
    const VoiceId l = mixer.startClip(&longClip, 1.0f, false);
    // The update is only 16.7 ms long, less than either clip. That the 50 ms one-shot is over
    // afterwards shows that with an open device voices move by the frames handed over, not by game
    // time.
    mixer.update(1.0 / 60.0);
    EXPECT_FALSE(mixer.isPlaying(s));
    EXPECT_TRUE(mixer.isPlaying(l));

    output->close();
    EXPECT_FALSE(output->isOpen());
}

}  // namespace

namespace {
// The level of the loudest `seconds` of a clip (all channels), in dBFS: how
// loud a short effect is heard over a steady background.
double loudestDb(const AudioClip& clip, double seconds) {
    // Window length in samples, cut down to whole frames: 0.05 s at 22050 Hz is 1102 frames. A
    // clip shorter than the window never fills it, and the result is then minus infinity.
    const std::size_t window = static_cast<std::size_t>(seconds * clip.sampleRate) * clip.channels;
    double best = 0, sum = 0;
    for (std::size_t i = 0; i < clip.samples.size(); ++i) {
        sum += static_cast<double>(clip.samples[i]) * clip.samples[i];
        // Keeps a running sum of squares by dropping the sample that leaves the window; with a
        // window of 3, i = 3 drops sample 0 and leaves 1 to 3. The squares are whole numbers,
        // which a double holds exactly at this size, so no rounding error builds up.
        if (i >= window) sum -= static_cast<double>(clip.samples[i - window]) * clip.samples[i - window];
        if (i + 1 >= window) best = std::max(best, sum);
    }
    return 10.0 * std::log10(best / static_cast<double>(window) / (32768.0 * 32768.0));
}
}  // namespace

// The wall's thud is the cue that a branch is coming: played at the player's
// 0.45, it stands at least 6 dB over either music loop at the sound
// manager's 0.5.
TEST(GameClips, TheWallHitIsHeardOverTheMusic) {
    const auto dir = std::filesystem::path(ZIGZAG_ASSET_DIR) / "clips";
    auto hit = engine::loadAudioClip(dir / "HitWall.wav", "HitWall");
    ASSERT_TRUE(hit.ok()) << hit.error();
    // A gain is added in decibels: 0.45 is about -6.9 dB and the music's 0.5 about -6.0 dB. The
    // files themselves must therefore lie about 6.9 dB apart for the 6 dB to remain.
    const double thud = loudestDb(*hit, 0.05) + 20.0 * std::log10(0.45);
    for (const char* name : {"Music1", "Music2"}) {
        auto music = engine::loadAudioClip(dir / (std::string(name) + ".ogg"), name);
        ASSERT_TRUE(music.ok()) << music.error();
        // The music is averaged over its whole length as a steady background, while the thud
        // counts by its loudest 50 ms.
        const double loop = rmsDb(*music) + 20.0 * std::log10(0.5);
        EXPECT_GE(thud - loop, 6.0) << name;
    }
}

namespace {

// Music is decoded as it plays: loading decodes next to nothing, and a voice
// on the streamed clip sounds sample for sample like one on the clip decoded
// whole, through to its end and round its loop, allocating nothing on the way.
TEST(GameClips, StreamedMusicPlaysAsTheWholeDecodeWithoutAllocating) {
    const auto file = std::filesystem::path(ZIGZAG_ASSET_DIR) / "clips" / "Music1.ogg";
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto whole = engine::decodeOggVorbis(bytes, "Music1", file.string());
    // Not const, unlike the whole decode, because playing a streamed clip fills in its samples as
    // it goes.
    auto streamed = engine::streamOggVorbis(bytes, "Music1", file.string());
    ASSERT_TRUE(whole.ok() && streamed.ok());
    ASSERT_TRUE(streamed->streamed());
    // The streamed clip knows its full length from the start, so here frames() does not follow
    // from how many samples are decoded so far.
    EXPECT_EQ(streamed->frames(), whole->frames());
    EXPECT_LT(streamed->samples.size(), whole->samples.size() / 10) << "loading decodes only the first block";

    AudioMixer a, b;
    engine::NullAudioOutput nullA, nullB;
    ASSERT_TRUE(nullA.open().ok() && nullB.open().ok());
    a.setOutput(&nullA), b.setOutput(&nullB);
    a.startClip(&*streamed, 1.0f, true);
    b.startClip(&*whole, 1.0f, true);
    std::vector<std::int16_t> outA(2 * 1024), outB(2 * 1024);
    // One step is exactly the time of one mixed buffer, 1024 frames at 44100 Hz, so successive
    // buffers join up without gap or overlap.
    const double step = 1024.0 / 44100.0;
    // For a 10 s loop this gives 13 s / 23.2 ms, or 559 steps, with the last 3 s in the second
    // round.
    const int steps = static_cast<int>(whole->duration() * 1.3 / step);  // past the end and round the loop
    const std::uint64_t before = allocationCount();
    int differing = 0;
    for (int i = 0; i < steps; ++i) {
        a.mix(outA, 44100), b.mix(outB, 44100);
        // Counts the buffers that differ, adding 0 or 1 each time. Comparing the vectors allocates
        // nothing, so it may sit inside the counted stretch.
        differing += outA != outB;
        a.update(step), b.update(step);
    }
    EXPECT_EQ(allocationCount() - before, 0u);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(streamed->samples.size(), whole->samples.size()) << "decoded whole once played through";
}

}  // namespace

namespace {

// A mixer that decodes no streams (a replay check's) keeps a streamed
// voice's time as one that decodes: the one-shot ends on the same update,
// and nothing beyond the first block is decoded.
TEST(GameClips, WithoutStreamDecodingAStreamedVoiceKeepsItsTimeUndecoded) {
    const auto file = std::filesystem::path(ZIGZAG_ASSET_DIR) / "clips" / "Music2.ogg";
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoding = engine::streamOggVorbis(bytes, "Music2", file.string());
    auto quiet = engine::streamOggVorbis(bytes, "Music2", file.string());
    ASSERT_TRUE(decoding.ok() && quiet.ok());
    // The size of the first block, remembered before anything plays, as the measure for both clips
    // at the end.
    const std::size_t loaded = quiet->samples.size();
    engine::NullAudioOutput nullA, nullB;
    ASSERT_TRUE(nullA.open().ok() && nullB.open().ok());
    AudioMixer a, b;
    a.setOutput(&nullA), b.setOutput(&nullB);
    // Switched off before the voice starts, so this mixer never handles the clip with decoding on.
    b.setStreamDecoding(false);
    const VoiceId va = a.startClip(&*decoding, 1.0f, false), vb = b.startClip(&*quiet, 1.0f, false);
    int updates = 0;
    // The bound keeps a voice that never ends from hanging the test.
    while (a.isPlaying(va) && updates < 100000) {
        EXPECT_TRUE(b.isPlaying(vb)) << "at update " << updates;
        // Both get equal steps and mix() is never called, so the decoding mixer's clip grows
        // through playing time alone.
        a.update(0.02), b.update(0.02);
        ++updates;
    }
    EXPECT_FALSE(b.isPlaying(vb)) << "the one-shot did not end with the decoded one";
    // More than 50 updates of 0.02 s means over a second of play, so the two voices did not merely
    // agree by ending at once.
    EXPECT_GT(updates, 50);
    EXPECT_EQ(quiet->samples.size(), loaded) << "a mixer without stream decoding decoded";
    // The counterpart to the check above: the clip in the decoding mixer did grow, by more than
    // ten times.
    EXPECT_GT(decoding->samples.size(), 10 * loaded);
}

}  // namespace
