// The calls the hosting half of the game server makes into the game rules, implemented under game/rules/.
#pragma once

#include <cstdint>

struct clientrecord;
struct packetbuffer;

// ---- records -------------------------------------------------------------------------

// A new record for a slot being taken. Never null.
clientrecord *newclientrecord();
// Frees a record of a released slot; null is ignored.
void freeclientrecord(clientrecord *record);
// The record of client n: a slot below 128, a bot from 128 on; null for none.
clientrecord *findclient(int n);
// Whether the record finished the connect handshake.
bool clientrecordconnected(const clientrecord *record);

// ---- joining and leaving -----------------------------------------------------------

// A network client's slot n was just taken; returns the disconnect reason that
// refuses it, 0 when it may go on.
int joinclient(int n);
// The same for the local player; never refuses.
void joinlocalclient(int n);
// Slot n is being released: the game forgets the client (before its record
// is freed).
void leaveclient(int n);
void leavelocalclient(int n);

// ---- packets --------------------------------------------------------------------------

// Parses a packet client n sent on the channel. The caller tests the buffer's
// over-read flag afterwards.
void readclientpacket(int n, int channel, packetbuffer &packet);
// Every broadcast is offered to the demo being recorded, if any.
void demoappend(int channel, const uint8_t *data, int length);
// msg_servertext with the text to every ready client.
void broadcasttext(const char *text);
