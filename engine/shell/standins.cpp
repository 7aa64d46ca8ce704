// Weak stand-ins for window, frame-loop and menu services that sound and the server browser use.
#include "engine/shell/standins.h"

#include <SDL.h>

__attribute__((weak)) bool appminimized = false;

__attribute__((weak)) bool deferchange(const char *, int, int)
{
    // no apply-changes dialog yet: the value waits for the next set-up
    return false;
}

__attribute__((weak)) void dropchanges(int)
{
}

__attribute__((weak)) bool pollkeydown(int key)
{
    // Looks through the pending key presses without a window of our own;
    // the others go back to the queue.
    if(!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_PumpEvents();
    SDL_Event events[64];
    const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_EVENTMASK(SDL_KEYDOWN));
    bool found = false;
    for(int i = 0; i < n; i++)
    {
        if(!found && int(events[i].key.keysym.sym) == key)
            found = true;
        else
            SDL_PushEvent(&events[i]);
    }
    return found;
}
