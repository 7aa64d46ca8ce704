// The game's HUD as the console sees it.
#include "engine/gameseam.h"

int modeclipconsole(int, int)
{
    // no game mode draws a view of its own beside the console yet
    return 0;
}
