// The game client's current game mode and what it allows.
#include "game/gamemode.h"

#include "game/rules/gametables.h"

int32_t gamemode = 0;

bool modeallowsedit(int32_t mode)
{
    return (modeflags(mode) & M_EDIT) != 0;
}
