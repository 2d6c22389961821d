// The sound manager: its two sources made at creation, the switches, the
// random music, lookups by exact name, loudness of effects and the log lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "engine/ui/widgets.h"
#include "run/GlobalValue.h"
#include "support/engine_rig.h"
#include "ui/SoundManager.h"
#include "ui/register_sound.h"
#include "shared/GameWorld.h"

namespace {

namespace fs = std::filesystem;

// A constant sample turns the mix into a plain sum of volumes, whatever the moment it is read. Two
// clips at full volume add up to 20000, which still fits a 16-bit sample.
constexpr std::int16_t kLevel = 10000;  // every sample of every test clip

// Writes a 44-byte RIFF header followed by mono 16-bit samples. They are all equal, so loudness is
// the only thing that tells such a clip from silence. The folder must exist already, because the
// stream does not create it.
void writeFlatWav(const fs::path& file, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * 44100);
    std::ofstream out(file, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(kLevel));
}

// Builds a one-second clip in memory, for tests that need their own level or the same name twice.
// The manager is handed its address, so the local must live until the sound has been measured.
engine::AudioClip flatClip(const std::string& name, std::int16_t level) {
    engine::AudioClip c;
    c.name = name;
    c.sampleRate = 44100;
    c.channels = 1;
    c.samples.assign(44100, level);
    return c;
}

const char* const kAllSounds = R"(["Start", "Click", "Turn", "HitWall", "CorrectTurn", "CollectPoint", "Finish"])";

// Both arguments are spliced in as raw JSON arrays, so they must be valid JSON text. With "[]" for
// the music the effects are the only thing heard, and loudness() measures them alone.
std::string managerScene(const std::string& musics = R"(["Music1", "Music2"])",
                         const std::string& sounds = kAllSounds) {
    return R"({ "name": "game", "objects": [ { "name": "SoundManager", "components": [
               { "class": "SoundManager", "musics": )" +
           musics + R"(, "sounds": )" + sounds + " } ] } ] }";
}

// An engine over a scene with a sound manager, and an asset folder of flat
// clips: music of two seconds, a very short "Start", effects of one second.
class SoundRig : public test_support::EngineRig {
public:
    explicit SoundRig(const std::string& sceneJson = managerScene(), std::uint64_t seed = 1)
        : EngineRig("sound"), seed_(seed) {
        // The switches are static and survive from test to test, so they go back to their defaults
        // here, before the test sets its own.
        GlobalValue::ResetForTests();
        const fs::path clips = dir() / "assets" / "clips";
        fs::create_directories(clips);
        for (const char* name : {"Music1", "Music2"}) writeFlatWav(clips / (std::string(name) + ".wav"), 2);
        // Shorter than one 0.1 s frame, so a single frames(1) after the start takes this sound out
        // of the voice count and the loudness.
        writeFlatWav(clips / "Start.wav", 0.05);
        for (const char* name : {"Click", "Turn", "HitWall", "CorrectTurn", "CollectPoint", "Finish"})
            writeFlatWav(clips / (std::string(name) + ".wav"), 1);
        writeScene(sceneJson);
    }
    // The switches may be set between construction and start.
    void start() {
        EngineRig::start({.assetDir = dir() / "assets", .frameTime = 0.1, .seed = seed_}, [this](engine::Registry& r) {
            registerSoundComponents(r);
            GameWorld::Bind(e());
        });
    }
    // The engine stops first, while the static handle and switches are still in place. Clearing
    // them afterwards keeps this rig's manager out of the next test.
    ~SoundRig() {
        stop();
        SoundManager::instance = {};
        GlobalValue::ResetForTests();
    }
    // Dereferences without a check, so the scene must contain an object of this name. The test
    // with two managers uses other names and looks its object up itself.
    engine::GameObject& managerObject() { return *e().scene().findObject("SoundManager"); }
    SoundManager& manager() { return *managerObject().getComponent<SoundManager>(); }
    // The sources the manager made, in the order made: music, then effects.
    std::vector<engine::AudioSource*> sources() {
        std::vector<engine::AudioSource*> found;
        for (const auto& c : managerObject().components())
            if (auto* s = dynamic_cast<engine::AudioSource*>(c.get())) found.push_back(s);
        return found;
    }
    // One sample of the mix in units of a full-volume clip: 1.0 is one such clip, 0.5 is the music
    // at its normal volume, and voices that sound together add up.
    double loudness() const { return nextMixedSample() / static_cast<double>(kLevel); }

private:
    std::uint64_t seed_ = 1;
};

const std::string kNotFound = "No audio found, check the name correctly";
const std::string kNoManager = "No SoundManager found";

struct SwitchCase {
    const char* name;
    bool isMusic;
    bool isSound;
    float music;
    float sound;
    const char* startLine;
};

class CreationTest : public ::testing::TestWithParam<SwitchCase> {};

// The switches are set before start() because the manager turns them into volumes when it is
// created. Both sources exist either way: a switch that is off gives volume 0 and does not skip
// the playback.
TEST_P(CreationTest, SourcesFollowTheSwitchesAndStartPlays) {
    const SwitchCase& c = GetParam();
    SoundRig rig;
    GlobalValue::isMusic = c.isMusic;
    GlobalValue::isSound = c.isSound;
    rig.start();
    EXPECT_EQ(SoundManager::instance.get(), &rig.manager());
    const auto sources = rig.sources();
    ASSERT_EQ(sources.size(), 2u) << "a music source and an effects source";
    EXPECT_TRUE(sources[0]->loop);
    EXPECT_FALSE(sources[1]->loop);
    EXPECT_FLOAT_EQ(SoundManager::MusicVolume(), c.music);
    EXPECT_FLOAT_EQ(SoundManager::SoundVolume(), c.sound);
    EXPECT_EQ(rig.traced("music").size(), 1u);
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{c.startLine});
    EXPECT_TRUE(rig.traced("log").empty());
    rig.frames(30);  // 3 s: the start sound is over, the two-second music loops on
    EXPECT_TRUE(sources[0]->isPlaying());
    EXPECT_NEAR(rig.loudness(), c.music, 1e-3);
}

const SwitchCase kSwitches[] = {
    {"both_on", true, true, 0.5f, 1, "Start 1.00"},
    {"music_off", false, true, 0, 1, "Start 1.00"},
    {"sound_off", true, false, 0.5f, 0, "Start 0.00"},
    {"both_off", false, false, 0, 0, "Start 0.00"},
};

INSTANTIATE_TEST_SUITE_P(Switches, CreationTest, ::testing::ValuesIn(kSwitches),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SoundManager, SingleMusicClipIsAlwaysTheOneThatLoops) {
    // One entry leaves index 0 as the only valid pick, whatever the generator returns. Several
    // seeds give a pick outside the list a chance to show.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SoundRig rig(managerScene(R"(["Music2"])"), seed);
        rig.start();
        EXPECT_EQ(rig.traced("music"), std::vector<std::string>{"Music2"}) << "seed " << seed;
    }
}

TEST(SoundManager, EitherOfTwoMusicClipsMayBePicked) {
    std::set<std::string> picked;
    // If both clips are equally likely, 24 picks all fall on the same one with a chance of 1 in
    // 2^23. The seeds are fixed, so the outcome repeats from run to run.
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SoundRig rig(managerScene(), seed);
        rig.start();
        const auto music = rig.traced("music");
        ASSERT_EQ(music.size(), 1u);
        picked.insert(music[0]);
    }
    EXPECT_EQ(picked, (std::set<std::string>{"Music1", "Music2"}));
}

// An empty music list is a valid setup and not a failed lookup, which is why the log stays empty
// while the start sound plays as usual.
TEST(SoundManager, NoMusicClipsPlaysNoMusicAndLogsNothing) {
    SoundRig rig(managerScene("[]"));
    rig.start();
    EXPECT_TRUE(rig.traced("music").empty());
    EXPECT_TRUE(rig.traced("log").empty());
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{"Start 1.00"});
}

TEST(SoundManager, MissingStartClipLogsTheNotFoundLineAtEachCreation) {
    SoundRig rig(managerScene(R"(["Music1"])", R"(["Click"])"));
    rig.start();
    EXPECT_EQ(rig.traced("log"), std::vector<std::string>{kNotFound});
    // The reload builds a second manager, which looks for "Start" again. The trace is not cleared
    // in between, so its line comes on top of the first.
    rig.e().reloadScene();
    rig.frames(1);
    EXPECT_EQ(rig.traced("log"), (std::vector<std::string>{kNotFound, kNotFound}));
    EXPECT_TRUE(rig.traced("sound").empty());
}

struct LookupCase {
    const char* name;
    std::string requested;
    bool found;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, NamesAreComparedExactly) {
    const LookupCase& c = GetParam();
    SoundRig rig;
    rig.start();
    // The frame lets "Start" end and the clear removes its trace. The looping music still holds a
    // voice, so the count is compared with its earlier value and not with zero.
    rig.frames(1);
    rig.clearTrace();
    const std::size_t before = rig.voices();
    SoundManager::PlaySfx(c.requested);
    if (c.found) {
        EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{c.requested + " 1.00"});
        EXPECT_TRUE(rig.traced("log").empty());
        EXPECT_EQ(rig.voices(), before + 1);
    } else {
        EXPECT_TRUE(rig.traced("sound").empty());
        EXPECT_EQ(rig.traced("log"), std::vector<std::string>{kNotFound});
        EXPECT_EQ(rig.voices(), before);
    }
}

// The near misses differ from "Click" by case, by length or by a trailing blank. "Music1" exists,
// but only in the music list, which PlaySfx does not search. "Finish" shows that the search
// reaches the end.
const LookupCase kLookups[] = {
    {"exact", "Click", true},
    {"other_case", "click", false},
    {"upper_case", "CLICK", false},
    {"prefix", "Clic", false},
    {"longer", "Click ", false},
    {"empty", "", false},
    {"music_is_not_an_effect", "Music1", false},
    {"last_entry", "Finish", true},
};

INSTANTIATE_TEST_SUITE_P(Names, LookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SoundManager, DuplicateNamesPlayTheLowerIndex) {
    SoundRig rig(managerScene("[]"));
    rig.start();
    rig.frames(1);  // "Start" is over
    const engine::AudioClip first = flatClip("Click", 3000), second = flatClip("Click", 7000);
    // Replaces the scene's list with two clips of one name but different levels, so the loudness
    // tells which was chosen: 3000 / 10000 is 0.3, the second would give 0.7 and both together
    // 1.0.
    rig.manager().sounds = {&first, &second};
    SoundManager::PlaySfx("Click");
    EXPECT_NEAR(rig.loudness(), 0.3, 1e-3);
    EXPECT_EQ(rig.voices(), 1u);
}

TEST(SoundManager, SoundSwitchOffPlaysFoundClipsSilentlyWithoutALogLine) {
    SoundRig rig(managerScene("[]"));
    GlobalValue::isSound = false;
    rig.start();
    rig.frames(1);
    rig.clearTrace();
    // With the switch off a found clip is still played and traced, at 0.00. The log line is kept
    // for names that are not found.
    SoundManager::PlaySfx("Click");
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{"Click 0.00"});
    EXPECT_TRUE(rig.traced("log").empty());
    EXPECT_NEAR(rig.loudness(), 0.0, 1e-3);
}

struct ScaledCase {
    const char* name;
    float soundVolume;
    float volume;
    double loudness;
    const char* line;
};

class ScaledTest : public ::testing::TestWithParam<ScaledCase> {};

// The traced number is the scale alone, while the loudness also contains the source's volume. For
// half_sound_volume the scale is 0.5 x 0.8 = 0.40, and the source's own 0.5 brings what is heard
// down to 0.2.
TEST_P(ScaledTest, ClipWithVolumeIsScaledBySoundVolume) {
    const ScaledCase& c = GetParam();
    SoundRig rig(managerScene("[]"));
    rig.start();
    rig.frames(1);
    rig.clearTrace();
    SoundManager::SetSoundVolume(c.soundVolume);
    const engine::AudioClip hit = flatClip("HitWall", kLevel);
    SoundManager::PlaySfx(&hit, c.volume);
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{c.line});
    EXPECT_NEAR(rig.loudness(), c.loudness, 1e-3);
    EXPECT_TRUE(rig.traced("log").empty());
}

const ScaledCase kScaled[] = {
    {"full_volume", 1, 0.45f, 0.45, "HitWall 0.45"},
    {"silent", 0, 0.45f, 0.0, "HitWall 0.00"},
    {"correct_turn", 1, 0.75f, 0.75, "HitWall 0.75"},
    {"no_volume_given_is_one", 1, 1, 1.0, "HitWall 1.00"},
    // The effects source's own volume and the scale both carry SoundVolume.
    {"half_sound_volume", 0.5f, 0.8f, 0.2, "HitWall 0.40"},
};

INSTANTIATE_TEST_SUITE_P(Volumes, ScaledTest, ::testing::ValuesIn(kScaled),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SoundManager, ClipWithoutVolumePlaysAtSoundVolume) {
    SoundRig rig(managerScene("[]"));
    rig.start();
    rig.frames(1);
    const engine::AudioClip turn = flatClip("Turn", kLevel);
    SoundManager::PlaySfx(&turn);
    EXPECT_NEAR(rig.loudness(), 1.0, 1e-3);
    // No frame passes, so the first one-second clip is still sounding. If the new volume reached
    // voices already started, the sum would drop to 0 instead of staying at 1.0.
    SoundManager::SetSoundVolume(0);
    SoundManager::PlaySfx(&turn);
    EXPECT_NEAR(rig.loudness(), 1.0, 1e-3) << "the second one is silent; the first keeps its loudness";
}

TEST(SoundManager, PlayMusicOverTheLoopPlaysASecondCopyOnce) {
    SoundRig rig(managerScene(R"(["Music1"])"));
    rig.start();
    rig.frames(1);
    const auto sources = rig.sources();
    EXPECT_NEAR(rig.loudness(), 0.5, 1e-3);
    SoundManager::PlayMusic("Music1");
    EXPECT_EQ(rig.voices(), 2u);
    // The copy plays at the music volume times the effects volume.
    EXPECT_NEAR(rig.loudness(), 0.5 + 0.5, 1e-3);
    // PlayMusic traces under "sound", and the number is the effects volume of 1.00. The music
    // source's 0.5 shows only in the loudness.
    EXPECT_EQ(rig.traced("sound").back(), "Music1 1.00");
    rig.frames(25);  // the copy's two seconds are over
    EXPECT_EQ(rig.voices(), 1u);
    EXPECT_TRUE(sources[0]->isPlaying()) << "the loop goes on";
    EXPECT_NEAR(rig.loudness(), 0.5, 1e-3);
    SoundManager::PlayMusic("Music3");
    EXPECT_EQ(rig.traced("log"), std::vector<std::string>{kNotFound});
}

TEST(SoundManager, SoundSwitchOnMakesTheMusicLouderUntilTheNextLoad) {
    SoundRig rig(managerScene(R"(["Music1"])"));
    rig.start();
    rig.frames(1);
    SoundManager::SetSoundVolume(1);
    // Unlike a one-shot that has already started, the loop follows the new music volume at once,
    // from 0.5 to 1.0.
    SoundManager::SetMusicVolume(1);
    EXPECT_NEAR(rig.loudness(), 1.0, 1e-3);
    // The new manager takes its volumes from the switches again, so the music falls back to 0.5.
    // Two frames also let its "Start" run out, which leaves the loop as the only voice.
    rig.e().reloadScene();
    rig.frames(2);
    EXPECT_FLOAT_EQ(SoundManager::MusicVolume(), 0.5f);
    EXPECT_NEAR(rig.loudness(), 0.5, 1e-3) << "only the new scene's music sounds";
    EXPECT_EQ(rig.voices(), 1u);
}

TEST(SoundManager, NamedOperationsWithoutALiveManagerLogAndPlayNothing) {
    SoundRig rig(managerScene("[]"));
    rig.start();
    rig.frames(1);
    rig.clearTrace();
    // The static handle still refers to the destroyed manager here. The calls must notice that and
    // log, in the same way as for the empty handle set further down.
    rig.e().destroy(rig.managerObject());
    rig.frames(1);
    SoundManager::PlaySfx("Click");
    SoundManager::PlayMusic("Music1");
    EXPECT_EQ(rig.traced("log"), (std::vector<std::string>{kNoManager, kNoManager}));
    EXPECT_EQ(rig.voices(), 0u);
    SoundManager::instance = {};
    SoundManager::PlaySfx("Click");
    EXPECT_EQ(rig.traced("log").size(), 3u);
}

TEST(SoundManager, LastManagerCreatedWins) {
    SoundRig rig(R"({ "name": "game", "objects": [
        { "name": "First", "components": [ { "class": "SoundManager", "musics": [], "sounds": ["Start"] } ] },
        { "name": "Second", "components": [ { "class": "SoundManager", "musics": [], "sounds": ["Click"] } ] } ] })");
    rig.start();
    EXPECT_EQ(&SoundManager::instance->gameObject(), rig.e().scene().findObject("Second"));
    // The first found its "Start"; the second did not.
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{"Start 1.00"});
    EXPECT_EQ(rig.traced("log"), std::vector<std::string>{kNotFound});
}

TEST(SoundManager, OperationsReachableByName) {
    SoundRig rig(managerScene("[]"));
    rig.start();
    rig.frames(1);
    rig.clearTrace();
    // Goes through the registry, so an operation missing from the registration shows here even
    // though the direct calls in the other tests compile and work.
    const engine::ClassInfo* info = rig.e().registry().find("SoundManager");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->findOperation("PlaySfx"), nullptr);
    ASSERT_NE(info->findOperation("PlayMusic"), nullptr);
    info->findOperation("PlaySfx")->invoke(rig.manager(), engine::OpArg{std::string("Turn")});
    info->findOperation("PlayMusic")->invoke(rig.manager(), engine::OpArg{std::string("Turn")});
    EXPECT_EQ(rig.traced("sound"), std::vector<std::string>{"Turn 1.00"});
    EXPECT_EQ(rig.traced("log"), std::vector<std::string>{kNotFound}) << "no music is named Turn";
}

}  // namespace
