// The least of the game's drawing for the renderer: its bodies and the first-person weapon and the GUI's player preview draw nothing yet.
#include "engine/gameseam.h"

void drawgameworld(bool)
{
}

void drawviewweapon()
{
}

void drawmodelpreview(int, int, int)
{
}
