// Replay checks on several cores. The game's run code keeps process-wide
// state, so one process plays one run at a time; a pool of checker processes
// plays as many at once as it has processes. They are forked when the pool
// is made (before the caller starts its threads, ideally), each makes its own
// check with `makeCheck` and then answers the replays it is sent, one at a
// time, over a socket of its own. Any thread may call check; a caller waits
// for a free process. A checker that stops (killed, crashed) is replaced, and
// the replay it had is answered "damaged: the replay check stopped". The
// browser build, which has no processes, plays the checks in the page.
#pragma once

#include <functional>
#include <memory>
#include <service/replay_check.hpp>

#include "engine/core/result.h"

namespace replay {

using MakeCheck = std::function<engine::Result<std::shared_ptr<const service::ReplayCheck>>()>;

// `processes` >= 1. Errors: a checker cannot be started, or its check cannot
// be made (the error it answers with).
engine::Result<std::shared_ptr<const service::ReplayCheck>> openCheckWorkers(MakeCheck makeCheck, int processes);

}  // namespace replay
