/*
 * Answers, from environment variables, configuration files and file system entries alone, whether
 * opening OpenAL is worthwhile and whether its PulseAudio backend should be left out. Both
 * deviceMayBeFound and backendChoice first look for a choice the user made, then for signs of a
 * PulseAudio server; the former goes on to cards, other servers and ALSA configurations. No
 * library is loaded and no server contacted, so a positive answer means only that something may be
 * there. Nothing is cached: each call reads the environment and files again.
 */
#include "openal_backends.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine::openal {

namespace fs = std::filesystem;

namespace {

// A variable's value; empty when unset or empty.
std::string value(const EnvironmentLookup& env, const char* name) {
    const char* v = env(name);
    return v != nullptr ? std::string(v) : std::string();
}

// The leading slash has to go, because joining a path with an absolute one discards the left side.
// With root "/tmp/t", "/run/pulse/native" becomes "/tmp/t/run/pulse/native".
fs::path under(const fs::path& root, const fs::path& absolute) { return root / absolute.relative_path(); }

std::string_view trimmed(std::string_view s) {
    const auto start = s.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(start, end - start + 1);
}

// The key of an "key = value" line; empty for comments, sections and others.
std::string_view keyOf(std::string_view line) {
    // The result is a view into the caller's line, valid only while that text lives. " drivers =
    // alsa" gives "drivers"; a line without an equals sign gives an empty key.
    line = trimmed(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return {};
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    return trimmed(line.substr(0, eq));
}

}  // namespace

bool pulseServerMayAnswer(const EnvironmentLookup& env, const fs::path& root) {
    // A variable that is set but empty counts as unset here, since value() folds both into an
    // empty string.
    if (!value(env, "PULSE_SERVER").empty()) return true;
    std::vector<fs::path> sockets;
    if (const std::string runtime = value(env, "PULSE_RUNTIME_PATH"); !runtime.empty())
        sockets.emplace_back(fs::path(runtime) / "native");
    if (const std::string runtime = value(env, "XDG_RUNTIME_DIR"); !runtime.empty())
        sockets.emplace_back(fs::path(runtime) / "pulse" / "native");
    // Tried even when XDG_RUNTIME_DIR is unset, so the user's own socket is still found in a
    // stripped environment.
    sockets.emplace_back(under(root, "/run/user/" + std::to_string(getuid()) + "/pulse/native"));
    sockets.emplace_back(under(root, "/run/pulse/native"));
    sockets.emplace_back(under(root, "/var/run/pulse/native"));
    // With an error code, exists() returns false for a path it cannot examine instead of throwing,
    // and the search moves on.
    std::error_code ec;
    for (const auto& socket : sockets)
        if (fs::exists(socket, ec)) return true;
    std::vector<fs::path> configs{under(root, "/etc/pulse/client.conf")};
    // XDG_CONFIG_HOME replaces the .config folder under HOME rather than adding to it; the same
    // rule holds for the other configuration lookups below.
    if (const std::string config = value(env, "XDG_CONFIG_HOME"); !config.empty())
        configs.emplace_back(fs::path(config) / "pulse" / "client.conf");
    else if (const std::string home = value(env, "HOME"); !home.empty())
        configs.emplace_back(fs::path(home) / ".config" / "pulse" / "client.conf");
    for (const auto& file : configs) {
        // A file that cannot be opened yields no lines, so missing ones need no check of their
        // own.
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (keyOf(line) == "default-server") return true;
    }
    return false;
}

bool configChoosesBackends(const EnvironmentLookup& env, const fs::path& exeDir, const fs::path& root) {
    // The files OpenAL Soft reads, in no particular order: any of them may
    // set the backends.
    std::vector<fs::path> files{under(root, "/etc/openal/alsoft.conf")};
    std::string dirs = value(env, "XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = under(root, "/etc/xdg").string();
    // Splits at colons and skips empty parts. For "/a::/b", start and end run through 0-2, 3-3 and
    // 4-6, giving "/a" and "/b"; start then becomes 7, past the size of 6, and the loop ends. When
    // no colon is left, find() returns npos and min() turns it into the size.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start) files.emplace_back(fs::path(dirs.substr(start, end - start)) / "alsoft.conf");
        start = end + 1;
    }
    const std::string home = value(env, "HOME");
    if (!home.empty()) files.emplace_back(fs::path(home) / ".alsoftrc");
    if (const std::string config = value(env, "XDG_CONFIG_HOME"); !config.empty())
        files.emplace_back(fs::path(config) / "alsoft.conf");
    else if (!home.empty())
        files.emplace_back(fs::path(home) / ".config" / "alsoft.conf");
    // An empty folder would make this a relative path, looked up in the working directory.
    if (!exeDir.empty()) files.emplace_back(exeDir / "alsoft.conf");
    if (const std::string conf = value(env, "ALSOFT_CONF"); !conf.empty()) files.emplace_back(conf);
    for (const auto& file : files) {
        std::ifstream in(file);
        // Declared per file, so a section left open at the end of one file does not carry into the
        // next.
        bool general = true;  // keys before any section are general ones
        for (std::string line; std::getline(in, line);) {
            const std::string_view t = trimmed(line);
            if (!t.empty() && t.front() == '[') {
                // Compares just the nine characters of "[general]", so text after the bracket is
                // ignored. Another section header turns matching off until a general one returns.
                general = t.substr(0, 9) == "[general]";
                continue;
            }
            if (general && keyOf(t) == "drivers") return true;
        }
    }
    return false;
}

namespace {

bool anyEntry(const fs::path& folder, bool (*matches)(const std::string&)) {
    std::error_code ec;
    // Both opening and stepping report through ec, so a missing or unreadable folder counts as
    // having no match rather than throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (matches(it->path().filename().string())) return true;
    return false;
}

}  // namespace

bool deviceMayBeFound(const EnvironmentLookup& env, const fs::path& exeDir, const fs::path& root) {
    // Compares the pointer, not the text: ALSOFT_DRIVERS set to an empty string still counts as
    // the user's choice. Once a caller has set the variable itself, this test is true whatever the
    // machine has, so the question must come first.
    if (env("ALSOFT_DRIVERS") != nullptr || configChoosesBackends(env, exeDir, root) || pulseServerMayAnswer(env, root))
        return true;
    std::error_code ec;
    // A sound card: ALSA's playback devices, or OSS.
    if (anyEntry(under(root, "/dev/snd"),
                 [](const std::string& name) { return name.rfind("pcm", 0) == 0 && name.back() == 'p'; }) ||
        fs::exists(under(root, "/dev/dsp"), ec))
        return true;
    // PipeWire (ALSA reaches it through its plugin).
    if (!value(env, "PIPEWIRE_REMOTE").empty()) return true;
    // Paths gather here while the variables between them are tested; the file system is asked
    // about them only near the end, and one that exists is enough.
    std::vector<fs::path> found;
    if (const std::string runtime = value(env, "PIPEWIRE_RUNTIME_DIR"); !runtime.empty())
        found.emplace_back(fs::path(runtime) / "pipewire-0");
    if (const std::string runtime = value(env, "XDG_RUNTIME_DIR"); !runtime.empty())
        found.emplace_back(fs::path(runtime) / "pipewire-0");
    found.emplace_back(under(root, "/run/user/" + std::to_string(getuid()) + "/pipewire-0"));
    // sndio's server.
    if (!value(env, "AUDIODEVICE").empty()) return true;
    found.emplace_back(under(root, "/tmp/sndio"));
    // An ALSA configuration beyond the library's own, which may define a
    // device without a card (a network or Bluetooth one, a file).
    if (!value(env, "ALSA_CONFIG_PATH").empty()) return true;
    found.emplace_back(under(root, "/etc/asound.conf"));
    const std::string home = value(env, "HOME");
    if (!home.empty()) found.emplace_back(fs::path(home) / ".asoundrc");
    if (const std::string config = value(env, "XDG_CONFIG_HOME"); !config.empty())
        found.emplace_back(fs::path(config) / "alsa" / "asoundrc");
    else if (!home.empty())
        found.emplace_back(fs::path(home) / ".config" / "alsa" / "asoundrc");
    for (const auto& path : found)
        if (fs::exists(path, ec)) return true;
    // Accepts every name, so a single entry in either folder is enough.
    const auto any = [](const std::string&) { return true; };
    return anyEntry(under(root, "/etc/alsa/conf.d"), any) || anyEntry(under(root, "/usr/share/alsa/alsa.conf.d"), any);
}

std::string backendChoice(const EnvironmentLookup& env, const fs::path& exeDir, const fs::path& root) {
    if (env("ALSOFT_DRIVERS") != nullptr) return {};
    // The same two tests open deviceMayBeFound, so whenever this returns early on them, that
    // function answers true as well.
    if (configChoosesBackends(env, exeDir, root) || pulseServerMayAnswer(env, root)) return {};
    return "-pulse,";
}

}  // namespace engine::openal
