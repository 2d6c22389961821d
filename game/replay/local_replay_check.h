// The check of the service core inside the game's own process (the player's
// local boards): a replay must read and be of this build, and its recorded
// outcome is taken as it stands. Its run is not played again here: the
// verifier runs the game's process-wide run code, which the game in play
// owns; the replays it ranks were recorded by this same process. The online
// service (zigzag-server) plays every run again (service_replay_check.h).
#pragma once

#include <cstdint>
#include <memory>
#include <service/replay_check.hpp>

namespace replay {

std::shared_ptr<const service::ReplayCheck> localServiceCheck(std::uint64_t build);

}  // namespace replay
