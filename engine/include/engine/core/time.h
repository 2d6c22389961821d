// Game time is kept in seconds as doubles, so sums of decimal frame times
// (0.1 + 0.1 + 0.1) drift a little from the decimal they stand for. Every
// comparison of game times goes through timeReached, so that a wait of 0.3 s
// at 0.1 s frames comes due on the third frame.
#pragma once

namespace engine {

// Times closer than this are the same moment, in seconds. Far above the drift
// of any run, far below any frame time.
inline constexpr double kTimeTolerance = 1e-6;

// True when the time `now` has reached the moment `due` (both in seconds).
constexpr bool timeReached(double now, double due) { return now + kTimeTolerance >= due; }

}  // namespace engine
