// Audio sources on the shared mixer: the loudness of one-shots and of the
// assigned clip, the "sound" and "music" trace lines, voices ending with
// their source, and clips whose files come after the start.
#include "engine/audio/audio_source.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/clip_assets.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "support/engine_rig.h"

namespace {

namespace fs = std::filesystem;

// The loudest mix the tests below expect is 1.5 of these levels, 15000, so voices added together
// stay under the 16-bit top of 32767 and the sums come out unclipped.
constexpr std::int16_t kLevel = 10000;  // every sample of the test clips

// A mono clip holding one level throughout.
engine::AudioClip flatClip(const std::string& name, double seconds) {
    // One level throughout makes a reading independent of how far into the clip a voice is. The
    // length is cut to whole frames: 0.25 s gives 11025. Sources are handed the clip's address, so
    // a test keeps the clip as a local while its frames run.
    engine::AudioClip c;
    c.name = name;
    c.sampleRate = 44100;
    c.channels = 1;
    c.samples.assign(static_cast<std::size_t>(seconds * 44100), kLevel);
    return c;
}

// The objects text is pasted between the brackets of the scene's list, so it may hold several
// objects separated by commas. With a frame time of 0.1, `frames(n)` moves the game on by n tenths
// of a second, which the clip lengths below are chosen against.
class AudioRig : public test_support::EngineRig {
public:
    explicit AudioRig(
        const std::string& objectsJson = R"({ "name": "Speaker", "components": [ { "class": "AudioSource" } ] })")
        : EngineRig("audio") {
        // The scene has to be on disk before the start, because tests look up its objects as soon
        // as the rig is built.
        writeScene(R"({ "name": "sound", "objects": [ )" + objectsJson + " ] }");
        start({.assetDir = ZIGZAG_ASSET_DIR, .frameTime = 0.1});
    }
    // The object must be in the scene and carry an AudioSource, since both lookups are
    // dereferenced unchecked.
    engine::AudioSource& source(const std::string& object = "Speaker") {
        return *e().scene().findObject(object)->getComponent<engine::AudioSource>();
    }
    // The mixed level of the next frame of sound, in units of one clip at full volume.
    double loudness() const { return nextMixedSample() / static_cast<double>(kLevel); }
};

struct OneShotCase {
    const char* name;
    float volume;
    float scale;
    // Expected level in units of one clip at full volume; `line` is the trace text, which has the
    // scale but not the source's volume.
    double loudness;
    const char* line;
};

class OneShotTest : public ::testing::TestWithParam<OneShotCase> {};

// The level is read twice, right after the call and again after the source's volume has been
// changed in two ways, and must be the same both times.
TEST_P(OneShotTest, LoudnessIsVolumeTimesScaleReadAtTheCall) {
    const OneShotCase& c = GetParam();
    AudioRig rig;
    // Two seconds outlast the four frames run below (0.4 s), so the second reading still has the
    // voice in it.
    const engine::AudioClip hit = flatClip("HitWall", 2);
    auto& src = rig.source();
    src.SetVolume(c.volume);
    src.PlayOneShot(&hit, c.scale);
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{c.line});
    // The tolerance of 1e-3 is ten sample steps at kLevel, which leaves room for rounding to whole
    // samples.
    EXPECT_NEAR(rig.loudness(), c.loudness, 1e-3);
    // Later changes of the source's volume leave the one-shot as it was.
    src.SetVolume(c.volume > 0.5f ? 0.1f : 0.9f);
    rig.frames(2);
    // Writing the field is the other way to change the volume, and it is picked up at a frame
    // step, hence the frames after it. 0.3 is no case's own volume, so a one-shot that followed it
    // would show, except where the scale is 0.
    src.volume = 0.3f;
    rig.frames(2);
    EXPECT_NEAR(rig.loudness(), c.loudness, 1e-3);
}

const OneShotCase kOneShots[] = {
    {"full", 1, 1, 1.0, "HitWall 1.00"},
    {"scaled", 1, 0.45f, 0.45, "HitWall 0.45"},
    // The trace shows the scale of the call; the loudness also has the source's volume in it.
    {"quiet_source", 0.8f, 0.5f, 0.4, "HitWall 0.50"},
    {"silent_source", 0, 1, 0.0, "HitWall 1.00"},
    {"silent_scale", 0.5f, 0, 0.0, "HitWall 0.00"},
    {"rounded_two_decimals", 0.5f, 0.375f, 0.1875, "HitWall 0.38"},
    {"loud_scale", 0.5f, 1.5f, 0.75, "HitWall 1.50"},
    // Out-of-range values play at the nearest end of the range.
    {"volume_above_one", 2, 0.5f, 0.5, "HitWall 0.50"},
    {"negative_scale", 1, -1, 0.0, "HitWall 0.00"},
};

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique,
// which the `name` fields have to keep to.
INSTANTIATE_TEST_SUITE_P(Scales, OneShotTest, ::testing::ValuesIn(kOneShots),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AudioSource, OneShotsOverlapEachOtherAndTheAssignedClip) {
    AudioRig rig;
    const engine::AudioClip music = flatClip("Music1", 1), ping = flatClip("Click", 1);
    auto& src = rig.source();
    src.clip = &music;
    src.loop = true;
    src.SetVolume(0.5f);
    src.Play();
    src.PlayOneShot(&ping, 0.5f);
    src.PlayOneShot(&ping, 1);
    // The loop gives 0.5, the first one-shot 0.5 * 0.5 = 0.25 and the second 0.5 * 1 = 0.5. Were
    // the second to replace the first, the sum would be 1.0.
    EXPECT_NEAR(rig.loudness(), 0.5 + 0.25 + 0.5, 1e-3);
    // The loop is a third voice but is not counted here.
    EXPECT_EQ(src.playingOneShots(), 2);
    EXPECT_EQ(rig.traced("music"), std::vector<std::string>{"Music1"});
    EXPECT_EQ(rig.traced("sound"), (std::vector<std::string>{"Click 0.50", "Click 1.00"}));
}

TEST(AudioSource, LoopPlaysOnPastItsEndAndOneShotEndsWithItsClip) {
    AudioRig rig;
    const engine::AudioClip music = flatClip("Music2", 0.5), ping = flatClip("Turn", 0.25);
    auto& src = rig.source();
    src.clip = &music;
    src.loop = true;
    src.Play();
    src.PlayOneShot(&ping);
    // Still short of the one-shot's 0.25 s, so it must be counted as playing.
    rig.frames(2);  // 0.2 s
    EXPECT_EQ(src.playingOneShots(), 1);
    rig.frames(8);  // 1.0 s: twice the loop's length
    EXPECT_TRUE(src.isPlaying());
    EXPECT_EQ(src.playingOneShots(), 0);
    // The finished one-shot has left the mixer as well, not just the source's own count.
    EXPECT_EQ(rig.voices(), 1u);
    EXPECT_NEAR(rig.loudness(), 1.0, 1e-3);
}

TEST(AudioSource, AssignedClipWithoutLoopEndsAndPlayRestartsIt) {
    AudioRig rig;
    const engine::AudioClip jingle = flatClip("Finish", 0.25);
    auto& src = rig.source();
    src.clip = &jingle;
    src.Play();
    src.Play();  // starts over in place of the first
    EXPECT_EQ(rig.voices(), 1u);
    rig.frames(5);
    EXPECT_FALSE(src.isPlaying());
    // Each call to Play writes a line, the restart included, though just one voice remained.
    EXPECT_EQ(rig.traced("music"), (std::vector<std::string>{"Finish", "Finish"}));
}

// The volume reaches a playing loop by two routes with different timing: SetVolume is checked with
// no frame in between, a plain write to the field only after one.
TEST(AudioSource, VolumeReachesTheLoopingClip) {
    AudioRig rig;
    const engine::AudioClip music = flatClip("Music1", 1);
    auto& src = rig.source();
    src.clip = &music;
    src.loop = true;
    src.SetVolume(0.5f);
    src.Play();
    EXPECT_NEAR(rig.loudness(), 0.5, 1e-3);
    src.SetVolume(1);
    EXPECT_NEAR(rig.loudness(), 1.0, 1e-3) << "SetVolume reaches the voice at once";
    src.volume = 0.2f;
    rig.frames(1);
    EXPECT_NEAR(rig.loudness(), 0.2, 1e-3) << "a written field reaches it at the frame step";
    src.SetVolume(0);
    EXPECT_NEAR(rig.loudness(), 0.0, 1e-3);
    EXPECT_TRUE(src.isPlaying()) << "a silent loop plays on";
}

TEST(AudioSource, NothingAssignedPlaysNothing) {
    AudioRig rig;
    auto& src = rig.source();
    // The scene gives this source no clip, so Play meets an unset one; neither call may leave a
    // voice or a trace line.
    src.Play();
    src.PlayOneShot(nullptr, 1);
    EXPECT_EQ(rig.voices(), 0u);
    EXPECT_TRUE(rig.traced("music").empty());
    EXPECT_TRUE(rig.traced("sound").empty());
}

enum class Ending { Stop, SwitchOff, ParentSwitchOff, Removal, ParentRemoval, Reload };

struct EndingCase {
    const char* name;
    Ending how;
};

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

// The source under test has a looping clip and a one-shot, and each way of ending must silence
// both. A second source outside the box shows that nothing else is cut off, except by a reload,
// which ends everything.
TEST_P(EndingTest, VoicesEndWithTheirSource) {
    AudioRig rig(R"({ "name": "Box", "children": [
                      { "name": "Speaker", "components": [ { "class": "AudioSource" } ] } ] },
                    { "name": "Other", "components": [ { "class": "AudioSource" } ] })");
    // Five seconds against the single frame run below: no voice can be gone merely because its
    // clip ran out.
    const engine::AudioClip music = flatClip("Music1", 5), ping = flatClip("Start", 5);
    auto& src = rig.source();
    src.clip = &music;
    src.loop = true;
    src.Play();
    src.PlayOneShot(&ping);
    // Half scale tells the survivors apart: if the loop or the other one-shot were left instead,
    // the level would be 1.0 rather than 0.5.
    rig.source("Other").PlayOneShot(&ping, 0.5f);
    ASSERT_EQ(rig.voices(), 3u);
    engine::GameObject& speaker = *rig.e().scene().findObject("Speaker");
    switch (GetParam().how) {
        case Ending::Stop:
            src.Stop();
            break;
        case Ending::SwitchOff:
            speaker.setActive(false);
            break;
        case Ending::ParentSwitchOff:
            rig.e().scene().findObject("Box")->setActive(false);
            break;
        case Ending::Removal:
            rig.e().destroy(speaker);
            break;
        case Ending::ParentRemoval:
            rig.e().destroy(*rig.e().scene().findObject("Box"));
            break;
        case Ending::Reload:
            rig.e().reloadScene();
            break;
    }
    // After a removal or a reload `src` and `speaker` refer to objects of the past, so from here
    // on only the rig is asked.
    rig.frames(1);
    if (GetParam().how == Ending::Reload) {
        EXPECT_EQ(rig.voices(), 0u) << "nothing of the old scene sounds on";
    } else {
        EXPECT_EQ(rig.voices(), 1u) << "only the other source's one-shot is left";
        EXPECT_NEAR(rig.loudness(), 0.5, 1e-3);
    }
}

const EndingCase kEndings[] = {
    {"stop", Ending::Stop},
    {"switch_off", Ending::SwitchOff},
    {"parent_switch_off", Ending::ParentSwitchOff},
    {"removal", Ending::Removal},
    {"parent_removal", Ending::ParentRemoval},
    {"reload", Ending::Reload},
};

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, ::testing::ValuesIn(kEndings),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AudioSource, SwitchedOffSourcePlaysNothing) {
    AudioRig rig;
    const engine::AudioClip ping = flatClip("Click", 1);
    auto& src = rig.source();
    // A clip is assigned so that the switched-off object is the one reason for silence.
    src.clip = &ping;
    rig.e().scene().findObject("Speaker")->setActive(false);
    src.Play();
    src.PlayOneShot(&ping);
    EXPECT_EQ(rig.voices(), 0u);
}

TEST(AudioSource, CopyOfAPlayingSourcePlaysNothingOfIt) {
    AudioRig rig;
    const engine::AudioClip music = flatClip("Music1", 5);
    auto& src = rig.source();
    src.clip = &music;
    src.loop = true;
    src.volume = 0.7f;
    src.Play();
    // The clone takes over the settings, clip pointer and volume, but not the voice handle;
    // otherwise two sources would hold the same voice.
    auto copy = rig.e().registry().find("AudioSource")->clone(src);
    auto* copied = dynamic_cast<engine::AudioSource*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->clipVoice().isValid());
    EXPECT_EQ(copied->clip, &music);
    EXPECT_FLOAT_EQ(copied->volume, 0.7f);
    copy.reset();  // dropping the copy leaves the original playing
    EXPECT_TRUE(src.isPlaying());
}

TEST(AudioSystem, HeadlessRunHasNoDeviceAndVoicesFollowGameTime) {
    AudioRig rig;
    EXPECT_FALSE(rig.e().audio().hasDevice());
    // 0.35 s ends midway between the third frame (0.3 s) and the fourth (0.4 s), so rounding at a
    // frame's edge cannot tip the result.
    const engine::AudioClip ping = flatClip("Click", 0.35);
    rig.source().PlayOneShot(&ping);
    rig.frames(3);
    EXPECT_EQ(rig.voices(), 1u);
    rig.frames(1);
    EXPECT_EQ(rig.voices(), 0u);
}

// A 16-bit mono WAV of `seconds` at kLevel.
void writeFlatWav(const fs::path& file, double seconds) {
    // Half the rate of `flatClip`: 2 s are 44100 frames here, the count a test below expects.
    const auto frames = static_cast<std::uint32_t>(seconds * 22050);
    std::ofstream out(file, std::ios::binary);
    // Bytes are put out lowest first, as WAV wants, whatever the order of the machine.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) { out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8)); };
    out << "RIFF";
    // The size counts what follows these first eight bytes: 4 for WAVE, 24 for the format chunk
    // and 8 for the data header make 36, plus two bytes a frame. For 0.5 s that is 36 + 22050 =
    // 22086.
    u32(36 + frames * 2);
    out << "WAVEfmt ";
    u32(16);  // PCM, mono, 22 050 Hz, 2 bytes a frame, 16 bits
    u16(1);
    u16(1);
    u32(22050);
    u32(22050 * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(kLevel));
}

// A scene whose clips come later, as in the browser: clips/later.txt names
// Music1 and Click, and no clip file is there at the start.
class LateClipRig : public test_support::EngineRig {
public:
    // Throws std::runtime_error when the scene names a clip that has neither a file nor a line in
    // `later`.
    explicit LateClipRig(const std::string& later = "Music1\nClick\n") : EngineRig("late-clips") {
        fs::create_directories(clips());
        // The temporary stream closes at the end of this statement, so the list is fully written
        // before the start reads it.
        std::ofstream(clips() / "later.txt") << later;
        writeScene(R"({ "name": "sound", "objects": [
            { "name": "Music", "components": [ { "class": "AudioSource", "clip": "Music1", "loop": true } ] },
            { "name": "Fx", "components": [ { "class": "AudioSource", "clip": "Click" } ] } ] })");
        // The assets folder is the rig's own, so it holds no clip files until a test writes them.
        start({.assetDir = dir() / "assets", .frameTime = 0.1});
    }
    fs::path clips() const { return dir() / "assets" / "clips"; }
    engine::AudioSource& source(const std::string& object) {
        return *e().scene().findObject(object)->getComponent<engine::AudioSource>();
    }
    engine::ClipAssets& assets() { return engine::ClipAssets::of(e().assets()); }
    double loudness() const { return nextMixedSample() / static_cast<double>(kLevel); }
};

TEST(LateClips, SilentUntilTheirFilesComeThenTheMusicStartsAndOneShotsStayDropped) {
    LateClipRig rig;
    engine::AudioSource& music = rig.source("Music");
    engine::AudioSource& fx = rig.source("Fx");
    // Kept to check later that the same clip object is filled, since sources hold a pointer to it.
    const engine::AudioClip* tune = music.clip;
    ASSERT_NE(tune, nullptr);
    EXPECT_TRUE(tune->waiting);
    EXPECT_EQ(tune->frames(), 0u);
    EXPECT_EQ(rig.assets().waitingClips(), 2u);

    // Both requests are traced at the call although no voice starts. The music's request stays
    // open until its file comes; the one-shot's is dropped.
    music.Play();
    fx.PlayOneShot(fx.clip);
    EXPECT_EQ(rig.traced("music"), std::vector<std::string>{"Music1"});
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{"Click 1.00"});
    rig.frames(2);
    EXPECT_EQ(rig.voices(), 0u);

    // Asked before any file is there: nothing changes.
    EXPECT_TRUE(rig.assets().filesCame().empty());
    EXPECT_EQ(rig.assets().waitingClips(), 2u);

    writeFlatWav(rig.clips() / "Click.wav", 0.5);
    EXPECT_TRUE(rig.assets().filesCame().empty());
    EXPECT_EQ(rig.assets().waitingClips(), 1u);
    EXPECT_FALSE(fx.clip->waiting);
    EXPECT_GT(fx.clip->frames(), 0u);
    rig.frames(1);
    EXPECT_EQ(rig.voices(), 0u) << "a one-shot asked for before its file came is not played late";

    writeFlatWav(rig.clips() / "Music1.wav", 2);
    EXPECT_TRUE(rig.assets().filesCame().empty());
    EXPECT_EQ(rig.assets().waitingClips(), 0u);
    EXPECT_EQ(music.clip, tune) << "the clip is filled in where the scene holds it";
    EXPECT_EQ(tune->frames(), 44100u);
    rig.frames(1);
    EXPECT_TRUE(music.isPlaying()) << "the looping clip starts when its file comes";
    EXPECT_NEAR(rig.loudness(), 1.0, 1e-3);
    EXPECT_EQ(rig.traced("music"), std::vector<std::string>{"Music1"}) << "no second music line";
    // With its file there, the same clip now plays at once: 1.0 of the loop plus 0.5.
    fx.PlayOneShot(fx.clip, 0.5f);
    EXPECT_NEAR(rig.loudness(), 1.5, 1e-3);
}

// A request to play holds only while the source is still on, not stopped, and set to the clip it
// was made for.
TEST(LateClips, MusicStoppedOrSwitchedBeforeItsFileCameStaysSilent) {
    for (const char* how : {"stop", "switch_off", "other_clip"}) {
        SCOPED_TRACE(how);
        LateClipRig rig;
        engine::AudioSource& music = rig.source("Music");
        music.Play();
        if (std::string(how) == "stop") music.Stop();
        if (std::string(how) == "switch_off") rig.e().scene().findObject("Music")->setActive(false);
        const engine::AudioClip other = flatClip("Other", 1);
        // The new clip has samples ready but was never played, so neither it nor Music1 may start.
        if (std::string(how) == "other_clip") music.clip = &other;
        writeFlatWav(rig.clips() / "Music1.wav", 1);
        EXPECT_TRUE(rig.assets().filesCame().empty());
        rig.frames(2);
        EXPECT_EQ(rig.voices(), 0u);
    }
}

TEST(LateClips, AFileThatCameBrokenIsReportedAndItsClipStaysSilent) {
    LateClipRig rig;
    engine::AudioSource& music = rig.source("Music");
    music.Play();
    // The name and the first four letters are those of an Ogg file, but no stream follows, so
    // decoding has to fail.
    std::ofstream(rig.clips() / "Music1.ogg") << "OggS but nothing of a stream";
    const std::vector<std::string> errors = rig.assets().filesCame();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Music1.ogg"), std::string::npos) << errors[0];
    // A clip that failed no longer waits, yet has no frames, so it stays silent and the next call
    // does not report it again.
    EXPECT_FALSE(music.clip->waiting);
    EXPECT_EQ(music.clip->frames(), 0u);
    rig.frames(2);
    EXPECT_EQ(rig.voices(), 0u);
    EXPECT_TRUE(rig.assets().filesCame().empty()) << "reported once";
}

TEST(LateClips, OnlyClipsNamedInTheListMayBeMissing) {
    // Each pair is the text of the list and the error expected, null where the scene must load.
    // Music10 catches a search for part of a line, which would find Music1 in it.
    const std::pair<const char*, const char*> cases[] = {
        {"", "unknown clip 'Music1'"},                  // no list: as before
        {"Music1\n", "unknown clip 'Click'"},           // Click not named
        {"Music10\nClick\n", "unknown clip 'Music1'"},  // whole lines only
        {"Music1\r\nClick\r\n", nullptr},               // a list written on Windows
        {"../Music1\nMusic1\nClick", nullptr},          // no path names; no last newline
    };
    for (const auto& [later, error] : cases) {
        SCOPED_TRACE(later);
        try {
            LateClipRig rig(later);
            EXPECT_EQ(error, nullptr) << "the scene loaded";
            // Exactly the scene's two clips wait; the line with a path in it adds none.
            EXPECT_EQ(rig.assets().waitingClips(), 2u);
        } catch (const std::runtime_error& e) {
            // Has to be an ASSERT: the next line searches for `error`, which must not be null
            // there.
            ASSERT_NE(error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
