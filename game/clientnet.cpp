// The game's reactions to the connection: remembered password, connect and disconnect, and received packets.
#include "game/clientnet.h"

#include <cstring>

#include "base/wirecode.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "game/positions.h"

clientnetstate clientnet;

void (*readpacketwatch)(int channel, packetbuffer &p) = nullptr;

void setconnectpass(const char *, const char *password, const _ENetAddress *)
{
    copytext(clientnet.connectpass, password ? password : "");
}

void clearconnectpass()
{
    // wiped, not just cut short, so no copy of it lingers
    memset(clientnet.connectpass, 0, sizeof(clientnet.connectpass));
}

void onconnected(bool remote)
{
    clientnet.connected = true;
    clientnet.remote = remote;
    editmode = false;
}

void ondisconnected(bool)
{
    // the map-related state that cleanup clears comes with the game client
    clientnet.connected = false;
    clientnet.remote = false;
}

void readpacket(int channel, packetbuffer &p)
{
    // the message parser of the other channels comes with the game client
    if(readpacketwatch)
        readpacketwatch(channel, p);
    if(channel == 0)
        readpositions(p);
}
