// What the game's scene state machines may use besides the engine's own
// actions: the scene events the game's components send, the run's values,
// and the game's own actions. Each subsystem that offers machine actions
// registers them here, in makeSceneMachineCatalog (the leaderboard actions
// of the games service join it there).
#pragma once

#include "engine/statemachine/machine_catalog.h"

engine::MachineCatalog makeSceneMachineCatalog();
