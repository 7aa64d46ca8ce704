// The client slots of the in-process server as the client side uses them: the local client and remote ones.
#pragma once

struct _ENetPacket;

// Whether a remote client is connected to the local server.
bool anyremoteclient();
// Whether the local client is attached to the local server.
bool anylocalclient();
// Attaches the local player as the local server's client slot "local".
void addlocalclient();
// Detaches every local client slot; when one was detached, the game's
// disconnection runs (cleanup also clears its map state) and the main menu
// comes up.
void removelocalclient(bool cleanup);
// Hands a packet from the local client to the server's packet parser as
// coming from the first local client slot; nothing when there is none. The
// packet stays the caller's.
void passlocalpacket(int channel, _ENetPacket *packet);
// Until the server's packet parser exists, passlocalpacket shows each packet
// it takes to this watcher instead (tests set it); null by default.
extern void (*localpacketwatch)(int channel, const _ENetPacket *packet);

// ---- ports, channels and disconnect reasons ---------------------------------------

// The ENet channels of a game connection: 0 positions, 1 game messages, 2 files.
int channelcount();
// The game port belonging to an info port (the info port - 1); 28785 for a
// negative argument.
int defaultserverport(int infoport);
// The text of a disconnect reason 1..10; null for any other value.
const char *reasontext(int reason);
