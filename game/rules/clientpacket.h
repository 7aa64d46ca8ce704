// The parser of client packets: what it shares with the flush and with the parser of the other messages.
#pragma once

struct clientrecord;
struct packetbuffer;

// A packet with ENet's reliable flag arrived since the last flush, so the
// flush sends the forwarded messages reliably (the flush clears it).
extern bool forwardreliably;

// The editing, transfer, administration, bot and mode messages: reads one
// message whose code was read and passed the gate; false when the code is
// not one of them (the default handling then applies). n is the sender's
// number, player the record the message is about (null for none).
bool readothermessage(int code, int n, clientrecord *sender, clientrecord *player, packetbuffer &p);
// The administration and authentication messages (master mode, kicks,
// bans, master claims, auth requests and answers); false when the code is
// not one of them.
bool readadminmessage(int code, int n, clientrecord *sender, packetbuffer &p);
// msg_authanswer after its code: domain, request id and answer.
void readauthanswer(clientrecord *record, packetbuffer &p);
