// The screen's size; the shell's video settings register and set it.
#include "engine/core/screen.h"

SDL_Surface *screensurface = nullptr;
int32_t scr_w = -1, scr_h = -1;
bool appminimized = false;
