// Placeholders for the bots' senses, routing and fight that the frame cycle calls, until those operations land: each does nothing and fails.
#include "game/bots/botai.h"

bool botfindenemy(gameplayer *, botgoal *, int, bool)
{
    return false;
}

bool bottargetnearest(gameplayer *, botgoal *, float, int)
{
    return false;
}

void botsetgoal(gameplayer *, int, int, int)
{
}

bool routebottopoint(gameplayer *, botgoal *, const float *, bool, int)
{
    return false;
}

bool botpatrol(gameplayer *, botgoal *, const float *, float, float, int, bool)
{
    return false;
}

bool botfindinterests(gameplayer *, botgoal *, bool)
{
    return false;
}

bool botfight(gameplayer *, botgoal *)
{
    return false;
}

float weaponmaxdist(int)
{
    return 0;
}
