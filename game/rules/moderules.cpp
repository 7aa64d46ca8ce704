// The defaults of the mode rules interface that need the records.
#include "game/rules/moderules.h"

#include <cstring>

#include <enet/enet.h>

#include "base/random.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/servergame.h"

// Supplies the plain pieces the rule sets share: what a kill is worth, team numbers, random draws,
// the reading of set-up entries and the sending of finished packets. A rule set that does not
// override killvalue ends up in standardkillvalue, which games without rules can call directly.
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
    // Five bytes take in the terminator, so "goodies" is not "good".
    if(!strncmp(team, "good", 5))
        return 1;
    if(!strncmp(team, "evil", 5))
        return 2;
    return 0;
}

int ruledraw(int n)
{
    // The mask keeps 24 bits and the remainder is unsigned, so the result is never negative; n = 0
    // would divide by zero.
    return int((mtnext() & 0xFFFFFF) % uint32_t(n));
}

bool readsetupentry(bytebuffer &p, int32_t &value, float *position)
{
    value = decint(p);
    for(int k = 0; k < 3; k++)
    {
        // A sent 40 becomes 2.5.
        position[k] = decint(p) / 16.0f;
        if(position[k] < 0)
            position[k] = 0;
    }
    return !(p.flags & BUFFER_OVERREAD);
}

void sendbuiltpacket(_ENetPacket *packet, const packetbuffer &p)
{
    enet_packet_resize(packet, size_t(p.len));
    sendtoall(1, packet, -1);
    // A count of zero means no peer queued the packet, so ENet would never free it.
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}
