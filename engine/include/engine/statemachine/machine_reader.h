// Reads and checks the "machines" list of a scene file against the file's
// objects, the registered classes and the game's catalog. A bad machine gives
// one line naming the file, the machine and what is wrong:
//   "machines: assets/scenes/game.json: machine 'Hearts': state 'Full': transition 1: unknown state 'Ful'"
#pragma once

#include <string>

#include "engine/core/result.h"
#include "engine/statemachine/machine.h"

namespace engine {

class MachineCatalog;
class Registry;
struct SceneFile;

Result<MachineSet> readMachines(const SceneFile& file, const Registry& registry, const MachineCatalog& catalog);

}  // namespace engine
