// Input settings of the event handling.
#include <SDL.h>

#include "engine/shell/shell.h"

void setkeyrepeat(bool on)
{
    if(on)
        SDL_EnableKeyRepeat(500, 30);
    else
        SDL_EnableKeyRepeat(0, 0);
}
