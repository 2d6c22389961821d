// Which of OpenAL Soft's backends the game lets it try. Desktop only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace engine::openal {

// Reads an environment variable: null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// What ALSOFT_DRIVERS should be set to before OpenAL first looks for a device;
// empty to leave it unset. OpenAL's PulseAudio backend loads that library and
// the nine it brings (about 3.4 MiB, kept mapped) and fails when no server
// answers, so where none can, it is left out ("-pulse,": the usual order
// without it). Never when the user chose the backends (ALSOFT_DRIVERS, or
// "drivers" in one of OpenAL's configuration files, which the variable would
// override). `exeDir` is the program's folder (OpenAL reads an alsoft.conf
// there too); `root` prefixes every fixed system path (tests).
std::string backendChoice(const EnvironmentLookup& env, const std::filesystem::path& exeDir,
                          const std::filesystem::path& root = "/");

// Whether OpenAL may find a device to play on: the user chose its backends,
// or there is a sound card (/dev/snd, OSS), a sound server (PulseAudio,
// PipeWire, sndio) or an ALSA configuration that may name a device of its
// own. When not, OpenAL, ALSA and the libraries they bring (about 1.1 MiB)
// need not be loaded only to find nothing.
bool deviceMayBeFound(const EnvironmentLookup& env, const std::filesystem::path& exeDir,
                      const std::filesystem::path& root = "/");

// Whether a PulseAudio server may answer: one named in the environment or in
// a client configuration, or a socket where the client library looks for one.
bool pulseServerMayAnswer(const EnvironmentLookup& env, const std::filesystem::path& root = "/");

// Whether one of OpenAL Soft's configuration files sets "drivers".
bool configChoosesBackends(const EnvironmentLookup& env, const std::filesystem::path& exeDir,
                           const std::filesystem::path& root = "/");

}  // namespace engine::openal
