/*
 * Repeats by hand the initial values given in the header, so both must change together.
 */
#include "run/GlobalValue.h"

void GlobalValue::ResetForTests() {
    isSound = true;
    isMusic = true;
    isRestart = false;
    levelPlaying = 50;
    levelPlayingPathLeft = 1;
    levelPathLeft = 1;
    lastRunEnd = RunEnd::None;
    lastRunLevel = 0;
    lastRunPaths = 0;
    ownLevelWhileWatching = 0;
}
