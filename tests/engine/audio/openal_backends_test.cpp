// Which OpenAL backends the game lets OpenAL try: PulseAudio is left out only
// where no server can answer and the user chose nothing; and with it left out
// no PulseAudio library is mapped.
#include "openal_backends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* label;
    std::map<std::string, std::string> env;  // "$ROOT" in a value is the test's root
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, contents
    bool leavesPulseOut;
};

TEST(OpenALBackends, PulseIsLeftOutOnlyWhereNoServerCanAnswerAndTheUserChoseNothing) {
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
    const fs::path root = fs::temp_directory_path() / ("openal_backends_" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        for (const auto& [path, text] : c.files) {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path) << text;
        }
        std::map<std::string, std::string> env;
        for (auto [name, value] : c.env) {
            for (auto at = value.find("$ROOT"); at != std::string::npos; at = value.find("$ROOT"))
                value.replace(at, 5, root.string());
            env[name] = value;
        }
        const auto lookup = [&env](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(engine::openal::backendChoice(lookup, root / "bin", root), c.leavesPulseOut ? "-pulse," : "");
    }
    fs::remove_all(root);
}

bool mapsPulseAudio() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libpulse") != std::string::npos) return true;
    return false;
}

// This machine as it is: where nothing can answer, OpenAL looks for a device
// (and finds one or none) without loading PulseAudio's client library.
TEST(OpenALBackends, LookingForADeviceWithNoServerLoadsNoPulseAudioLibrary) {
    ::unsetenv("ALSOFT_DRIVERS");
    std::error_code ec;
    const auto lookup = [](const char* name) { return std::getenv(name); };
    if (engine::openal::backendChoice(lookup, fs::read_symlink("/proc/self/exe", ec).parent_path()).empty())
        GTEST_SKIP() << "a PulseAudio server may answer here, or OpenAL's backends are chosen";
    ASSERT_FALSE(mapsPulseAudio());
    auto output = engine::makeOpenALAudioOutput();
    (void)output->open();  // a device or none: either way the search is over
    EXPECT_FALSE(mapsPulseAudio());
    ASSERT_NE(std::getenv("ALSOFT_DRIVERS"), nullptr);
    EXPECT_STREQ(std::getenv("ALSOFT_DRIVERS"), "-pulse,");
    output->close();
}

}  // namespace
