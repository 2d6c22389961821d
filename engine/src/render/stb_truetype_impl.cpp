// The font rasteriser (third-party, header-only).
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
