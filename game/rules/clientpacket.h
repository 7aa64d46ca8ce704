// The parser of client packets: what it shares with the flush and with the parser of the other messages.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

struct clientrecord;
struct packetbuffer;

// A packet with ENet's reliable flag arrived since the last flush, so the
// flush sends the forwarded messages reliably (the flush clears it).
extern bool forwardreliably;

// The editing, transfer, bot and mode messages: reads one message whose
// code was read and passed the gate; false when the code is not one of them
// or asks for the default handling after its own (that handling then
// applies). n is the sender's number, player the record the message is about
// (null for none), start where the message's code began.
bool readothermessage(int code, int n, clientrecord *sender, clientrecord *player, packetbuffer &p, int start);
// The administration and authentication messages (master mode, kicks,
// bans, master claims, auth requests and answers); false when the code is
// not one of them.
bool readadminmessage(int code, int n, clientrecord *sender, packetbuffer &p);
// The relay rule: the bytes of the message read since start go to the
// player's message buffer, unless a local game has nobody to tell.
void relaymessage(clientrecord *player, const packetbuffer &p, int start);

// ---- who may act ----
// A privilege above none, or the local client.
bool privilegedsender(const clientrecord *sender);
// Not a spectator, or privileged.
bool playingorprivileged(const clientrecord *sender);
// At least admin when the restrict setting is 1, master when 0; or local.
bool restrictedsender(const clientrecord *sender, int32_t restriction);

// A log line naming client n (its address and name) and what of its input
// was dropped; a few lines a second per client at most, the rest counted.
void logdroppedinput(int n, const char *format, ...) PRINTF_FORMAT(2, 3);
// A relayed text kept to one line: line breaks, tabs and other white space
// become blanks, so a player's text cannot begin a line of its own.
void onelinetext(char *text);

// msg_authanswer after its code: domain, request id and answer.
void readauthanswer(clientrecord *record, packetbuffer &p);
