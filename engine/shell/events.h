// The event queue that long operations fill while they poll for a key, for the event pump to handle later.
#pragma once

#include <SDL.h>

#include "base/dynarray.h"

// Events taken out of SDL's queue early (by pollkeydown, or the event after
// a burst of mouse motions), oldest first, each a whole SDL_Event. The pump
// handles them before SDL's own. Freed at exit. Main thread only.
extern dynarray<SDL_Event> eventqueue;
