// Which OpenAL backends the game lets OpenAL try, and whether it loads OpenAL
// at all: PulseAudio is left out only where no server can answer and the user
// chose nothing, OpenAL is not loaded only where nothing could play; and what
// is left out is not mapped.
#include "openal_backends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"

namespace {

namespace fs = std::filesystem;
using EnvironmentLookupFn = engine::openal::EnvironmentLookup;

// One situation of a machine: its environment and its files. A variable that is not listed counts
// as unset and a file that is not listed does not exist, so nothing of the real machine enters a
// case.
struct Case {
    const char* label;
    std::map<std::string, std::string> env;  // "$ROOT" in a value is the test's root
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, contents
    bool expected;  // what the function under test answers
};

// Runs each case in a fresh folder standing for the file system's root.
void runCases(const char* what, std::span<const Case> cases,
              const std::function<bool(const EnvironmentLookupFn&, const fs::path& exeDir, const fs::path& root)>& ask) {
    // The process id keeps two runs on the same machine out of each other's folder.
    const fs::path root = fs::temp_directory_path() / (std::string(what) + "_" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty root, or a socket or configuration file of the case
        // before would change the answer. The bin folder stands for the program's own and is there
        // even when a case puts nothing in it.
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        for (const auto& [path, text] : c.files) {
            fs::create_directories((root / path).parent_path());
            // The temporary stream is closed at the end of the statement, so the text is on disk
            // before the function under test looks. Empty text still creates the file, which is
            // enough where only its presence counts.
            std::ofstream(root / path) << text;
        }
        std::map<std::string, std::string> env;
        // Taken by copy because the value is rewritten while the case itself is const.
        for (auto [name, value] : c.env) {
            // Replaces every occurrence, as "$ROOT/a:$ROOT/b" has two. The search starts again
            // from the front each time, so the root's own path must not contain "$ROOT", or it
            // would never finish.
            for (auto at = value.find("$ROOT"); at != std::string::npos; at = value.find("$ROOT"))
                value.replace(at, 5, root.string());
            env[name] = value;
        }
        // Behaves like getenv(): null for an unset variable, otherwise a pointer into env, which
        // stays valid for the call because the map is no longer changed.
        const EnvironmentLookupFn lookup = [&env](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(ask(lookup, root / "bin", root), c.expected);
    }
    fs::remove_all(root);
}

TEST(OpenALBackends, PulseIsLeftOutOnlyWhereNoServerCanAnswerAndTheUserChoseNothing) {
    // Here true means that PulseAudio is left out. The cases come in near pairs, such as a setting
    // and the same setting commented out or in another section, so that finding the word alone is
    // not enough.
    const Case cases[] = {
        {"nothing anywhere", {{"HOME", "$ROOT/home"}}, {}, true},
        {"the user's ALSOFT_DRIVERS", {{"ALSOFT_DRIVERS", "alsa"}}, {}, false},
        {"PULSE_SERVER", {{"PULSE_SERVER", "tcp:127.0.0.1"}}, {}, false},
        {"a socket in XDG_RUNTIME_DIR", {{"XDG_RUNTIME_DIR", "$ROOT/xdg"}}, {{"xdg/pulse/native", ""}}, false},
        {"a socket in PULSE_RUNTIME_PATH", {{"PULSE_RUNTIME_PATH", "$ROOT/p"}}, {{"p/native", ""}}, false},
        {"XDG_RUNTIME_DIR without a socket", {{"XDG_RUNTIME_DIR", "$ROOT/xdg"}}, {{"xdg/other", ""}}, true},
        {"the system-wide socket", {}, {{"run/pulse/native", ""}}, false},
        {"the user's own runtime folder", {}, {{"run/user/" + std::to_string(getuid()) + "/pulse/native", ""}}, false},
        {"a default server in the user's client.conf",
         {{"HOME", "$ROOT/home"}},
         {{"home/.config/pulse/client.conf", "; comment\n  default-server = tcp:127.0.0.1\n"}},
         false},
        {"a default server commented out",
         {{"HOME", "$ROOT/home"}},
         {{"home/.config/pulse/client.conf", "; default-server = tcp:127.0.0.1\nautospawn = no\n"}},
         true},
        {"a default server in the system's client.conf", {}, {{"etc/pulse/client.conf", "default-server=unix:/x\n"}},
         false},
        {"drivers in ALSOFT_CONF",
         {{"ALSOFT_CONF", "$ROOT/my.conf"}},
         {{"my.conf", "[general]\nfrequency = 44100\ndrivers = wave\n[wave]\nfile = out.wav\n"}},
         false},
        {"drivers in another section only",
         {{"ALSOFT_CONF", "$ROOT/my.conf"}},
         {{"my.conf", "[general]\nfrequency = 44100\n[alsa]\ndrivers = x\n"}},
         true},
        {"drivers commented out", {{"ALSOFT_CONF", "$ROOT/my.conf"}}, {{"my.conf", "#drivers = wave\n"}}, true},
        {"drivers before any section in the system's file", {}, {{"etc/openal/alsoft.conf", "drivers=alsa,\n"}}, false},
        {"drivers in ~/.alsoftrc", {{"HOME", "$ROOT/home"}}, {{"home/.alsoftrc", "drivers = oss\n"}}, false},
        {"drivers in XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "$ROOT/cfg"}}, {{"cfg/alsoft.conf", "drivers = oss\n"}}, false},
        {"drivers in the second of XDG_CONFIG_DIRS",
         {{"XDG_CONFIG_DIRS", "$ROOT/a:$ROOT/b"}},
         {{"b/alsoft.conf", "drivers = oss\n"}},
         false},
        {"drivers in /etc/xdg when XDG_CONFIG_DIRS is unset", {}, {{"etc/xdg/alsoft.conf", "drivers = oss\n"}}, false},
        {"drivers beside the program", {}, {{"bin/alsoft.conf", "drivers = oss\n"}}, false},
    };
    runCases("openal_backends", cases, [](const EnvironmentLookupFn& env, const fs::path& exeDir, const fs::path& root) {
        // In OpenAL Soft's driver list the minus leaves a backend out and the trailing comma lets
        // the rest still be tried. Any other answer counts as false, so the false cases do not
        // check what was returned instead.
        return engine::openal::backendChoice(env, exeDir, root) == "-pulse,";
    });
}

TEST(OpenALBackends, OpenALIsLoadedWhereAnythingMayPlay) {
    // Here true means that OpenAL is worth loading. The entries under dev/snd matter by name:
    // pcmC0D0p is a playback device, pcmC0D0c only records, and the timer alone is no sound card.
    // For ALSA_CONFIG_PATH the variable is enough, as the file it names is never created.
    const Case cases[] = {
        {"nothing anywhere", {{"HOME", "$ROOT/home"}, {"XDG_RUNTIME_DIR", "$ROOT/xdg"}}, {{"dev/snd/timer", ""}}, false},
        {"the user's ALSOFT_DRIVERS", {{"ALSOFT_DRIVERS", "null"}}, {}, true},
        {"OpenAL's own configuration chooses (a wave file)",
         {{"ALSOFT_CONF", "$ROOT/my.conf"}},
         {{"my.conf", "drivers = wave\n"}},
         true},
        {"a PulseAudio server", {{"PULSE_SERVER", "tcp:127.0.0.1"}}, {}, true},
        {"a sound card's playback device", {}, {{"dev/snd/controlC0", ""}, {"dev/snd/pcmC0D0p", ""}}, true},
        {"a sound card that only records", {}, {{"dev/snd/controlC0", ""}, {"dev/snd/pcmC0D0c", ""}}, false},
        {"OSS", {}, {{"dev/dsp", ""}}, true},
        {"a PipeWire socket", {{"XDG_RUNTIME_DIR", "$ROOT/xdg"}}, {{"xdg/pipewire-0", ""}}, true},
        {"PIPEWIRE_REMOTE", {{"PIPEWIRE_REMOTE", "pipewire-1"}}, {}, true},
        {"sndio's server", {}, {{"tmp/sndio/sock0", ""}}, true},
        {"the system's ALSA configuration", {}, {{"etc/asound.conf", "pcm.!default bluealsa\n"}}, true},
        {"the user's ALSA configuration", {{"HOME", "$ROOT/home"}}, {{"home/.asoundrc", "pcm.!default jack\n"}}, true},
        {"an ALSA configuration folder", {}, {{"etc/alsa/conf.d/50-bluealsa.conf", ""}}, true},
        {"ALSA_CONFIG_PATH", {{"ALSA_CONFIG_PATH", "$ROOT/alsa.conf"}}, {}, true},
    };
    runCases("openal_devices", cases, [](const EnvironmentLookupFn& env, const fs::path& exeDir, const fs::path& root) {
        return engine::openal::deviceMayBeFound(env, exeDir, root);
    });
}

// Tells whether a library is mapped into this process right now, by looking for part of its name
// in the list Linux keeps. The list is read afresh on each call, so calls before and after open()
// can be compared; if it cannot be read the answer is false.
bool maps(const char* library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// This machine as it is, with ALSA's own configuration named (so that OpenAL
// has a reason to look): where no PulseAudio server can answer, OpenAL looks
// for a device (and finds one or none) without loading PulseAudio's library.
TEST(OpenALBackends, LookingForADeviceWithNoServerLoadsNoPulseAudioLibrary) {
    ::unsetenv("ALSOFT_DRIVERS");
    ::setenv("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf", 1);
    std::error_code ec;
    const auto lookup = [](const char* name) { return std::getenv(name); };
    // With the error code given, a failed read yields an empty path instead of an exception.
    const fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    // Called without a root, so the real file system is looked at. An empty choice means
    // PulseAudio is not being left out, and then there is nothing to test here.
    if (engine::openal::backendChoice(lookup, exeDir).empty())
        GTEST_SKIP() << "a PulseAudio server may answer here, or OpenAL's backends are chosen";
    ASSERT_TRUE(engine::openal::deviceMayBeFound(lookup, exeDir));
    // Must hold beforehand: were the library mapped already, the check after open() would say
    // nothing about open().
    ASSERT_FALSE(maps("libpulse"));
    auto output = engine::makeOpenALAudioOutput();
    (void)output->open();  // a device or none: either way the search is over
    // Shows that OpenAL really was loaded and did search; without it, an output that gave up early
    // would pass the next check too.
    EXPECT_TRUE(maps("libopenal"));
    EXPECT_FALSE(maps("libpulse"));
    // open() hands its choice to OpenAL through the process environment, and it is still set
    // afterwards. The null check comes first because the comparison below needs a real string to
    // report on.
    ASSERT_NE(std::getenv("ALSOFT_DRIVERS"), nullptr);
    EXPECT_STREQ(std::getenv("ALSOFT_DRIVERS"), "-pulse,");
    output->close();
}

// Where nothing could play, the output fails to open without loading OpenAL.
TEST(OpenALBackends, WithNothingToPlayOnOpenALIsNotLoaded) {
    ::unsetenv("ALSOFT_DRIVERS");
    std::error_code ec;
    const auto lookup = [](const char* name) { return std::getenv(name); };
    // The reverse of the test above: it runs only where nothing is found, such as a build machine
    // without sound, and is skipped elsewhere.
    if (engine::openal::deviceMayBeFound(lookup, fs::read_symlink("/proc/self/exe", ec).parent_path()))
        GTEST_SKIP() << "this machine may have a sound device";
    auto output = engine::makeOpenALAudioOutput();
    const engine::Status opened = output->open();
    ASSERT_FALSE(opened.ok());
    // The exact text matters, as it tells this early refusal from a failure reported by OpenAL
    // itself.
    EXPECT_EQ(opened.error(), "audio: OpenAL: no sound device (no sound card, server or configuration)");
    EXPECT_FALSE(output->isOpen());
    // This can hold only if OpenAL is loaded at run time and not linked to the program, and if
    // nothing earlier in the same process has loaded it. ALSA's library is checked as well because
    // OpenAL would bring it in while searching.
    EXPECT_FALSE(maps("libopenal"));
    EXPECT_FALSE(maps("libasound"));
}

}  // namespace
