// The defaults of the mode rules interface that need the records.
#include "game/rules/moderules.h"

#include <cstring>

#include "base/random.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/servergame.h"

int standardkillvalue(const clientrecord *target, const clientrecord *actor)
{
    const bool teammate = (modeflags(servergamemode) & M_TEAM) && !strcmp(target->teamname, actor->teamname);
    return target != actor && !teammate ? 1 : -1;
}

int moderules::killvalue(clientrecord *target, clientrecord *actor)
{
    return standardkillvalue(target, actor);
}

int ruleteamindex(const char *team)
{
    if(!strncmp(team, "good", 5))
        return 1;
    if(!strncmp(team, "evil", 5))
        return 2;
    return 0;
}

int ruledraw(int n)
{
    return int((mtnext() & 0xFFFFFF) % uint32_t(n));
}
