// Sound really comes out of the device: the game in a window plays through
// OpenAL Soft's wave backend, which writes what it mixes to a file, and sox
// measures the levels of stretches of that file.
//
// The file runs in real time, the game in game time, and on a busy machine
// game time falls behind (a slow frame counts at most a third of a second):
// a moment of the game lies at or after the same moment of the file, never
// before it. The tests rely on that alone, and find where the sound stops
// and comes back in the file itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>
#include <sstream>

#include "support/x_server.h"

namespace {

using namespace window_support;
using namespace std::chrono_literals;

struct Levels {
    double peakDb = 0, rmsDb = 0;
};

class SoundOut : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.running()) << "Xvfb did not start"; }

    // Plays `seconds` of game time in a window with `script`, the device's
    // output going to out.wav; `meanwhile` runs while the game plays.
    void play(double seconds, const std::string& script, const std::function<void()>& meanwhile = {}) {
        const fs::path conf = dir_.path() / "alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                               "sample-type = int16\n[wave]\nfile = "
                            << wav().string() << "\n";
        std::ofstream(dir_.path() / "script.txt") << script;
        auto env = server_.env();
        env["ALSOFT_CONF"] = conf.string();
        Child game({ZIGZAG_BINARY_DIR "/zigzag", "--window", "360x640", "--trace", "--seed", "1", "--seconds",
                    std::to_string(seconds), "--script", (dir_.path() / "script.txt").string(), "--data-dir",
                    (dir_.path() / "data").string()},
                   env, trace());
        ASSERT_TRUE(game.started());
        if (meanwhile) meanwhile();
        const auto status = game.wait(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 20000));
        ASSERT_EQ(status, std::optional<int>(0));
        ASSERT_TRUE(fs::exists(wav())) << "the wave backend wrote nothing";
    }
    fs::path wav() const { return dir_.path() / "out.wav"; }
    fs::path trace() const { return dir_.path() / "trace.txt"; }

    // Seconds of silence at the start of the output: the device opens before
    // the scene has loaded, and game time 0 (the start chime) comes this late.
    double onset() const {
        const fs::path trimmed = dir_.path() / "trimmed.wav";
        std::string full, rest;
        EXPECT_EQ(runTool({"sox", wav().string(), trimmed.string(), "silence", "1", "0.005", "-50d"}, {}), 0);
        EXPECT_EQ(runTool({"soxi", "-D", wav().string()}, {}, &full), 0);
        EXPECT_EQ(runTool({"soxi", "-D", trimmed.string()}, {}, &rest), 0);
        return std::stod(full) - std::stod(rest);
    }

    // Peak and RMS level (dBFS) of the output from game time `from` for `length` seconds.
    Levels levels(double from, double length) {
        if (onset_ < 0) onset_ = onset();
        from += onset_;
        std::string out;
        EXPECT_EQ(runTool({"sox", wav().string(), "-n", "trim", std::to_string(from), std::to_string(length), "stats"},
                          {}, &out),
                  0)
            << out;
        Levels l{-1000, -1000};
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            auto value = [&](const char* key, double& v) {
                if (line.rfind(key, 0) != 0) return;
                const std::string number = line.substr(std::string(key).size());
                v = number.find("-inf") != std::string::npos ? -1000 : std::stod(number);
            };
            value("Pk lev dB", l.peakDb);
            value("RMS lev dB", l.rmsDb);
        }
        return l;
    }

    // The output as blocks of `kBlock` seconds: whether each is silent (its
    // peak below -80 dBFS), from the start of the file.
    static constexpr double kBlock = 0.01;
    std::vector<bool> silentBlocks() {
        const fs::path raw = dir_.path() / "out.raw";
        EXPECT_EQ(runTool({"sox", wav().string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-r", "44100", "-c",
                           "2", raw.string()},
                          {}),
                  0);
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t perBlock = static_cast<std::size_t>(44100 * kBlock) * 2;  // samples of both channels
        const double quiet = 32768.0 * std::pow(10.0, -80.0 / 20);
        std::vector<bool> silent;
        const std::size_t samples = bytes.size() / 2;
        for (std::size_t start = 0; start + perBlock <= samples; start += perBlock) {
            int peak = 0;
            for (std::size_t i = start; i < start + perBlock; ++i) {
                std::int16_t v = 0;
                std::copy_n(bytes.data() + i * 2, 2, reinterpret_cast<char*>(&v));
                peak = std::max(peak, std::abs(static_cast<int>(v)));
            }
            silent.push_back(peak < quiet);
        }
        return silent;
    }
    // Seconds from the start of the file to the start of the sound.
    double startOfSound() {
        if (onset_ < 0) onset_ = onset();
        return onset_;
    }

    XServer server_{640, 480};
    TempDir dir_;
    double onset_ = -1;
};

TEST_F(SoundOut, TheStartChimeAndTheMusicComeOut) {
    play(3, "");
    const Levels chime = levels(0, 0.7);
    EXPECT_GT(chime.peakDb, -12) << "the start chime is missing or faint";
    EXPECT_LT(chime.peakDb, 0.01) << "clipped";
    EXPECT_GT(chime.rmsDb, -30);
    const Levels music = levels(1.2, 1.6);
    EXPECT_GT(music.rmsDb, -35) << "no music after the chime";
    EXPECT_LT(music.rmsDb, -6) << "the music is louder than it was made";
    EXPECT_LT(music.peakDb, 0.01) << "clipped";
}

// The switch goes off at game time 1; the run goes on to game time 3, which
// takes two seconds of real time or more.
TEST_F(SoundOut, NothingComesOutOnceTheSoundIsSwitchedOff) {
    play(3, "1.0 click SoundButton\n");
    // In the file up to second 1 after the start the game was at second 1 or before.
    EXPECT_GT(levels(0.7, 0.3).rmsDb, -35) << "the music played before the switch";
    const std::vector<bool> silent = silentBlocks();
    ASSERT_FALSE(silent.empty());
    const auto lastSound = static_cast<double>(silent.rend() - std::find(silent.rbegin(), silent.rend(), false)) * kBlock;
    const double end = static_cast<double>(silent.size()) * kBlock;
    EXPECT_GT(lastSound, startOfSound() + 0.9) << "the sound stopped before the switch";
    EXPECT_GT(end - lastSound, 1.5) << "sound came out after the switch went off: the last sound is "
                                    << end - lastSound << " s before the end of the output";
}

// While the window has lost focus the device plays nothing, and the music
// goes on where it was once the window is back.
TEST_F(SoundOut, LosingFocusHoldsTheSound) {
    auto xdotool = [&](std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), "xdotool");
        return runTool(args, server_.env(), out);
    };
    // A mark in the trace at game time 1, with the music well under way: the
    // focus goes only then, however slowly the game started.
    play(3.5, "1.0 call Coins_Save AddCoins 0\n", [&] {
        std::string window;
        ASSERT_EQ(xdotool({"search", "--sync", "--name", "^zigzag$"}, &window), 0);
        window = window.substr(0, window.find('\n'));
        ASSERT_EQ(xdotool({"windowfocus", window}), 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const std::string& line : readLines(trace()))
                    if (line.find(" setting Coins") != std::string::npos) return true;
                return false;
            },
            30s));
        xdotool({"windowfocus", "0"});  // focus to nothing; xdotool reports that as its own error
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(xdotool({"windowfocus", window}), 0);
    });
    double pausedAt = -1;
    for (const std::string& line : readLines(trace()))
        if (line.find(" log zigzag: paused") != std::string::npos) pausedAt = std::stod(line.substr(line.find(' ') + 1));
    ASSERT_GT(pausedAt, 1.0) << "the game never paused, or before the mark";
    // The pause is the longest silence in the output after the sound began:
    // the window was away for 1.5 s, and the music goes on all around it.
    const std::vector<bool> silent = silentBlocks();
    const auto first = static_cast<std::size_t>(startOfSound() / kBlock) + 1;
    std::size_t gapStart = 0, gapLength = 0;
    for (std::size_t i = first, run = 0; i < silent.size(); ++i) {
        run = silent[i] ? run + 1 : 0;
        if (run > gapLength) gapLength = run, gapStart = i + 1 - run;
    }
    const double from = static_cast<double>(gapStart) * kBlock, length = static_cast<double>(gapLength) * kBlock;
    EXPECT_GT(length, 1.0) << "sound came out while the window had no focus";
    EXPECT_GT(from, startOfSound() + pausedAt - 0.1) << "the sound stopped before the game paused";
    // levels() counts from the start of the sound.
    EXPECT_GT(levels(from - startOfSound() - 0.3, 0.2).rmsDb, -35) << "no music before the focus went";
    EXPECT_GT(levels(from + length - startOfSound() + 0.1, 0.3).rmsDb, -35)
        << "the music did not come back with the focus";
}

}  // namespace
