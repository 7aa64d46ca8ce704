// The size of the screen every room that draws reads.
#pragma once

#include <SDL.h>
#include <cstdint>

// SDL's window surface from start-up until SDL shuts down (null before);
// its size is the drawable size. scr_w and scr_h are the asked-for window
// size, -1 for "choose"; the shell's video settings register them as the
// script variables of those names and open the window from them.
extern SDL_Surface *screensurface;
extern int32_t scr_w, scr_h;
// The window is iconified: frames are not drawn. The shell's event pump sets
// it.
extern bool appminimized;
