#include "shared/Haptics.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif

bool Haptics::Vibrate(int milliseconds) {
    if (milliseconds <= 0) return false;
#ifdef __EMSCRIPTEN__
    // EMSCRIPTEN_RESULT_NOT_SUPPORTED when the browser has no navigator.vibrate.
    return emscripten_vibrate(milliseconds) == EMSCRIPTEN_RESULT_SUCCESS;
#else
    return false;
#endif
}
