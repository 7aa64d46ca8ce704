// The game client's side of the connection to a game server: its connection state and the remembered password.
#pragma once

#include "base/fixedtext.h"

struct packetbuffer;

// The game's view of its connection. Set by onconnected, reset by
// ondisconnected; the password lives from setconnectpass to
// clearconnectpass or the next setconnectpass. Main thread only.
struct clientnetstate
{
    bool connected = false;
    bool remote = false;
    fixedtext connectpass = "";
};

extern clientnetstate clientnet;

// Until the message parser exists, readpacket shows each packet to this
// watcher (tests set it); null by default.
extern void (*readpacketwatch)(int channel, packetbuffer &p);
