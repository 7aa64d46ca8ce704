// The wire coding of ints, unsigned ints, floats and texts, and the growing packet view messages are built in.
#pragma once

#include <cstdint>

#include "base/bufferview.h"
#include "base/dynarray.h"

// Every network message, info reply, demo record and edit message is a run of
// values in this coding (all multi-byte values little-endian):
//   signed int    -126..127 in one byte; else 0x80 and 16 bits when it fits;
//                 else 0x81 and 32 bits
//   unsigned int  7 bits per byte, lowest group first, bit 7 = "more", at
//                 most 4 bytes, the fourth carrying 8 bits (bits 21..28);
//                 decoding sign-extends bit 28, so 29-bit signed values travel
//   float         its 4 IEEE bytes
//   text          each character as a signed int, then a 0 byte
// Each writer exists for a fixed bytebuffer, a growing packetbuffer and a byte
// dynarray, and all three produce the same bytes. Writers never fail: a full
// view drops bytes and raises BUFFER_OVERWRITE. Readers never fail either:
// bytes past the end read as 0 and raise BUFFER_OVERREAD; callers test the
// flag once per message.

struct _ENetPacket;

// A bytebuffer over the data of an ENet packet that enlarges the packet (by at
// least `growth` bytes, with enet_packet_resize) when a value does not fit.
// With growth <= 0, or without a packet, it behaves as a fixed bytebuffer.
struct packetbuffer : bytebuffer
{
    _ENetPacket *packet = nullptr;
    int32_t growth = 0;
};

// A view over the whole of a packet's data, cursor at 0.
packetbuffer makepacketbuffer(_ENetPacket *packet, int growth);

// ---- writers ----------------------------------------------------------------

void encint(bytebuffer &b, int32_t n);
void encint(packetbuffer &p, int32_t n);
void encint(dynarray<uint8_t> &d, int32_t n);

// The argument is taken as an unsigned 32-bit value; bits 29..31 are lost.
void encuint(bytebuffer &b, int32_t n);
void encuint(packetbuffer &p, int32_t n);
void encuint(dynarray<uint8_t> &d, int32_t n);

// A fixed view stores as many of the 4 bytes as fit.
void encfloat(bytebuffer &b, float f);
void encfloat(packetbuffer &p, float f);
void encfloat(dynarray<uint8_t> &d, float f);

void encstring(const char *text, bytebuffer &b);
void encstring(const char *text, packetbuffer &p);
void encstring(const char *text, dynarray<uint8_t> &d);

// Raw bytes as they are, growing the packet as the other writers do; what does
// not fit is dropped and raises BUFFER_OVERWRITE. Nothing for n <= 0.
void putbytes(packetbuffer &p, const uint8_t *bytes, int n);

// ---- readers ----------------------------------------------------------------

int32_t decint(bytebuffer &b);
int32_t decuint(bytebuffer &b);
// Missing bytes count as zero.
float decfloat(bytebuffer &b);
// Stores at most size - 1 characters and a terminator; a longer text is cut
// and its rest stays in the source. Nothing is read or stored when size <= 0.
void decstring(char *text, int size, bytebuffer &b);
