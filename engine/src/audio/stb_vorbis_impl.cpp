// The one translation unit that compiles the Vorbis decoder itself; every
// other user includes its header part only.
#include <stb_vorbis.h>
