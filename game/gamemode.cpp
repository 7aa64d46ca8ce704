// The game client's current game mode and what it allows.
#include "game/gamemode.h"

int32_t gamemode = 0;

bool modeallowsedit(int32_t mode)
{
    // cooperative editing is the one mode with the edit bit
    return mode == MODE_COOPEDIT;
}
