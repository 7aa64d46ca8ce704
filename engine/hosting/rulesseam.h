// The calls the hosting half of the game server makes into the game rules, implemented under game/rules/.
#pragma once

#include <cstdint>

#include "base/bufferview.h"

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

// ---- the server frame ----------------------------------------------------------------

// Resets the game for a new server: the first map, clocks and items.
void initservergame();
// The game's update of one server frame, after its clocks advanced.
void servertick();
// Sends what the participants sent since the last flush (force: also before
// its time); whether anything was sent.
bool flushgamepackets(bool force);
// t * the game speed in percent; the caller divides by 100.
int32_t speedadjustedtime(int32_t t);
bool serverpaused();
// The program's clocks: real time, game time and this frame's game time (0
// while paused). The client program or the server program keeps the first two.
extern int32_t realmillis;
extern int32_t gamemillis;
extern int32_t framemillis;

// ---- info requests and master lines -------------------------------------------------------

// Answers an info request: reply holds the request's bytes and continues
// after them; every reply datagram goes out through answerinfo.
void writeinforeply(bytebuffer &request, bytebuffer &reply);
// A line from the master server that the hosting layer does not handle
// itself; the command (its first word) is commandlength characters long.
void readmasterline(char *line, int commandlength);
