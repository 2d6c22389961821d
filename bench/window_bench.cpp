// The window benchmark: the game in a real window against a bare window made
// from the same libraries (bare_window.cpp), at a phone size and at a large
// one. Run it under a display; bench/window_bench.sh starts Xvfb with Mesa's
// software rasteriser for it:
//
//   bench/window_bench.sh [FRAMES [RUNS]] [--before DIR]
//
// (default 600 measured frames, 3 runs). With --before, DIR/game_window (a
// copy of an older build's) takes its turn as well, and the table shows the
// two side by side, measured in the same run against the same bare window.
//
// Every run is a child process of its own, so start-up and resident memory
// are each program's alone; the two take turns, and each figure is the
// median of the runs. Start-up is the time from starting the child to
// its first swapped frame. Prints one table with the ratios and the goals:
// the median frame <= 2.5x bare at 360x640 and <= 2.0x at 1080x1920, the
// 99th percentile's ratio within 0.3 of the median's (no worse tail than
// the middle), start-up <= 1.4x bare, memory <= bare + 30 MiB, no heap
// allocation in a steady frame.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame_report.h"

extern char** environ;

namespace {

struct Figures {
    double startupMs = 0, medianMs = 0, p99Ms = 0, rssMiB = 0, allocsPerFrame = -1;
    double cpuMs = -1;  // processor time per frame, every thread; < 0 from a child that does not tell
    std::size_t frames = 0;
};

// Runs one child and reads its report; nullopt (and a line) when it fails.
std::optional<Figures> runChild(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::int64_t started = bench::monotonicNanos();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        std::fprintf(stderr, "window_bench: cannot start %s\n", argv[0]);
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    Figures f;
    bool haveFirst = false, haveSummary = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "first_frame_ns") {
            long long ns = 0;
            in >> ns;
            f.startupMs = static_cast<double>(ns - started) / 1e6;
            haveFirst = true;
        } else if (key == "frames") {
            std::string k;
            long long rss = 0;
            in >> f.frames >> k >> f.medianMs >> k >> f.p99Ms >> k >> rss >> k >> f.allocsPerFrame;
            if (in >> k >> f.cpuMs && k != "cpu_ms_per_frame") f.cpuMs = -1;
            f.rssMiB = static_cast<double>(rss) / 1024.0;
            haveSummary = true;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !haveFirst || !haveSummary) {
        std::fprintf(stderr, "window_bench: %s failed (status %d)\n", argv[0], status);
        return std::nullopt;
    }
    return f;
}

// Each figure is the median of several runs: the machine is shared, and a
// single run can land on a busy moment. The two programs take turns, so that
// a busy spell falls on both alike.
Figures medianOf(const std::vector<Figures>& all) {
    auto median = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : all) v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Figures m = all.front();
    for (double Figures::*field :
         {&Figures::startupMs, &Figures::medianMs, &Figures::p99Ms, &Figures::rssMiB, &Figures::allocsPerFrame,
          &Figures::cpuMs})
        m.*field = median(field);
    return m;
}

// Each program once per round, in the order given; the medians in that order.
std::optional<std::vector<Figures>> runInTurns(const std::vector<std::vector<std::string>>& programs, int runs) {
    std::vector<std::vector<Figures>> all(programs.size());
    for (int i = 0; i < runs; ++i)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            auto f = runChild(programs[p]);
            if (!f) return std::nullopt;
            all[p].push_back(*f);
        }
    std::vector<Figures> medians;
    for (const auto& figures : all) medians.push_back(medianOf(figures));
    return medians;
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// The machine's load average over the last minute.
std::string loadAverage() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "?";
    char text[32] = {};
    const bool read = std::fscanf(f, "%31s", text) == 1;
    std::fclose(f);
    return read ? text : "?";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string beforeDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--before" && i + 1 < argc) beforeDir = argv[++i];
        else positional.push_back(arg);
    }
    const std::string frames = positional.size() > 0 ? positional[0] : "600";
    const int runs = positional.size() > 1 ? std::max(1, std::atoi(positional[1].c_str())) : 3;
    const std::filesystem::path dir = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string bare = (dir / "bare_window").string();
    const std::string game = (dir / "game_window").string();
    const std::string before = beforeDir.empty() ? "" : (std::filesystem::path(beforeDir) / "game_window").string();
    if (!before.empty() && !std::filesystem::exists(before)) {
        std::fprintf(stderr, "window_bench: no %s\n", before.c_str());
        return 2;
    }
    bool allOk = true;
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    std::printf("%-10s %-6s %10s %10s %11s %9s %13s %8s\n", "size", "run", "median ms", "p99 ms", "start-up ms",
                "RSS MiB", "allocs/frame", "CPU ms");
    struct Size {
        const char* name;
        double frameGoal;  // the median frame's ratio to bare at most
    };
    constexpr double kStartupGoal = 1.4, kTailSpread = 0.3, kMemoryGoalMiB = 30;
    for (const Size& s : {Size{"360x640", 2.5}, Size{"1080x1920", 2.0}}) {
        const char* size = s.name;
        std::vector<std::vector<std::string>> programs = {{bare, size, frames}, {game, size, frames}};
        if (!before.empty()) programs.push_back({before, size, frames});
        const auto medians = runInTurns(programs, runs);
        if (!medians) return 1;
        const Figures& b = (*medians)[0];
        auto cpu = [](const Figures& f) { return f.cpuMs < 0 ? std::string("-") : std::to_string(f.cpuMs).substr(0, 5); };
        std::printf("%-10s %-6s %10.3f %10.3f %11.1f %9.1f %13s %8s\n", size, "bare", b.medianMs, b.p99Ms, b.startupMs,
                    b.rssMiB, "-", cpu(b).c_str());
        // The older build first, when there is one: its line above the new one's.
        for (std::size_t p = medians->size() - 1; p >= 1; --p) {
            const Figures& g = (*medians)[p];
            std::printf("%-10s %-6s %10.3f %10.3f %11.1f %9.1f %13.3f %8s\n", size, p == 2 ? "before" : "game",
                        g.medianMs, g.p99Ms, g.startupMs, g.rssMiB, g.allocsPerFrame, cpu(g).c_str());
        }
        for (std::size_t p = medians->size() - 1; p >= 1; --p) {
            const Figures& g = (*medians)[p];
            const double median = g.medianMs / b.medianMs, p99 = g.p99Ms / b.p99Ms, startup = g.startupMs / b.startupMs;
            const double extra = g.rssMiB - b.rssMiB;
            const bool frameOk = median <= s.frameGoal, tailOk = p99 <= median + kTailSpread;
            const bool startupOk = startup <= kStartupGoal, memoryOk = extra <= kMemoryGoalMiB;
            const bool allocsOk = g.allocsPerFrame == 0;
            // The goals are the new build's; the older one's ratios are for comparison.
            if (p == 1) allOk = allOk && frameOk && tailOk && startupOk && memoryOk && allocsOk;
            std::printf(
                "%-10s %-6s ratio median %.2fx (<= %.1fx %s)  p99 %.2fx (%s)  start-up %.2fx (%s)  memory %+.1f MiB "
                "(%s)  allocs %.3f (%s)  CPU %.2fx\n",
                size, p == 2 ? "before" : "game", median, s.frameGoal, verdict(frameOk), p99, verdict(tailOk), startup,
                verdict(startupOk), extra, verdict(memoryOk), g.allocsPerFrame, verdict(allocsOk),
                g.cpuMs > 0 && b.cpuMs > 0 ? g.cpuMs / b.cpuMs : 0.0);
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::printf("goals: %s\n", allOk ? "all met" : "not all met");
    return 0;
}
