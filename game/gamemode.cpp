// The game client's current game mode, what it allows, and the ignore list.
#include "game/gamemode.h"

#include "game/rules/gametables.h"

int32_t gamemode = 0;
int32_t nextmode = 0;

bool modeallowsedit(int32_t mode)
{
    return (modeflags(mode) & M_EDIT) != 0;
}

bool isignored(int32_t)
{
    return false;
}

void clearignores()
{
}
