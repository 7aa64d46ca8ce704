// The least of the game's drawing for the renderer: its bodies and the first-person weapon draw nothing yet.
#include "engine/gameseam.h"

void drawgameworld(bool)
{
}

void drawviewweapon()
{
}
