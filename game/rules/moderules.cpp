// The defaults of the mode rules interface that need the records.
#include "game/rules/moderules.h"

#include <cstring>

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
