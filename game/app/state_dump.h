// The state dump (--dump-state): what a run leaves behind, as one JSON
// object that tests read. Its top-level fields, in order: "frame", "time",
// the game's state (setup/game_setup.h), "settings", "objects" (every object
// of the scene, depth first, with its components' fields) and "machines".
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace engine {
class Engine;
class StateMachines;
}  // namespace engine

// The dump of the engine's scene as it stands.
nlohmann::ordered_json stateDump(engine::Engine& e, const engine::StateMachines& machines);

// Writes stateDump to `file`; "cannot write FILE" otherwise.
engine::Status writeStateDump(engine::Engine& e, const engine::StateMachines& machines,
                              const std::filesystem::path& file);
