// Key repeat and the pending key press the rooms ask for.
#include "engine/core/input.h"

#include <SDL.h>

bool (*pollkeydownhook)(int32_t key) = nullptr;

void setkeyrepeat(bool on)
{
    if(on)
        SDL_EnableKeyRepeat(500, 30);
    else
        SDL_EnableKeyRepeat(0, 0);
}

bool pollkeydown(int32_t key)
{
    return pollkeydownhook && pollkeydownhook(key);
}
