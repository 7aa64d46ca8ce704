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
