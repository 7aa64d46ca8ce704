// Client slots of the in-process server.
#include "engine/hosting/clientslots.h"

#include "engine/gameseam.h"
#include "engine/ui/menus.h"

// The server takes no remote clients yet; the local client is only a mark
// until the server's slots and packet parser exist.
static bool localclientattached = false;

bool anyremoteclient()
{
    return false;
}

bool anylocalclient()
{
    return localclientattached;
}

void addlocalclient()
{
    localclientattached = true;
}

void removelocalclient(bool cleanup)
{
    if(!localclientattached)
        return;
    localclientattached = false;
    ondisconnected(cleanup);
    mainmenu = 1;
}

void (*localpacketwatch)(int channel, const _ENetPacket *packet) = nullptr;

void passlocalpacket(int channel, _ENetPacket *packet)
{
    if(!localclientattached)
        return;
    // no packet parser on the server side yet: only a watcher sees it
    if(localpacketwatch)
        localpacketwatch(channel, packet);
}

// ---- ports, channels and disconnect reasons ---------------------------------------

int channelcount()
{
    return 3;
}

int defaultserverport(int infoport)
{
    return infoport < 0 ? 28785 : infoport - 1;
}

const char *reasontext(int reason)
{
    static const char *const texts[] = {
        "end of packet", "server is in local mode", "kicked/banned", "message error", "ip is banned",
        "server is in private mode", "server FULL", "connection timed out", "overflow", "invalid password"};
    if(reason < 1 || reason > 10)
        return nullptr;
    return texts[reason - 1];
}
