// The online service's check of score posts, made of the replay verifier:
// a replay's bytes are read and its run played on the game's own components,
// headless; the service is told how the run ended or why it is refused
// ("damaged: ...", "other build: ...", "not won: ..." for a run that, played,
// falls where its replay says it won).
#pragma once

#include <filesystem>
#include <memory>
#include <service/replay_check.hpp>

#include "engine/core/result.h"

namespace replay {

// Errors: the scene or templates of `assetDir` cannot be read. With
// `processes` >= 1 the runs are played by that many checker processes at once
// (check_workers.h), forked here; with 0, in this process, one at a time.
engine::Result<std::shared_ptr<const service::ReplayCheck>> openServiceCheck(const std::filesystem::path& assetDir,
                                                                            int processes = 0);
// The checker processes a server starts when not told: one per core.
int defaultCheckProcesses();
// Reads each replay and checks its build, but takes its recorded outcome
// (local_replay_check.h): for transport tests and load measurements.
engine::Result<std::shared_ptr<const service::ReplayCheck>> openRecordedCheck(const std::filesystem::path& assetDir);

}  // namespace replay
