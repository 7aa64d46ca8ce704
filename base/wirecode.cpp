// Wire coding of values into fixed views, growing ENet packets and byte arrays, and back out of byte views.
#include "base/wirecode.h"

#include <cstring>

#include <enet/enet.h>

// ---- putting bytes into each kind of destination -------------------------------
// The coders are written once over `wireput` (one byte) and `wireputfour`
// (the bytes of a float); these are the only places the kinds differ.

packetbuffer makepacketbuffer(ENetPacket *packet, int growth)
{
    packetbuffer p;
    p.packet = packet;
    p.growth = growth;
    if(packet)
    {
        p.buf = packet->data;
        p.maxlen = int32_t(packet->dataLength);
    }
    return p;
}

// Makes room for n more bytes when the packet may grow. A failed resize leaves
// the packet as it was, and the bytes that do not fit are dropped.
static void packetbufferreserve(packetbuffer &p, int n)
{
    // Nothing happens while the bytes fit, so the writers can call this before each put at little
    // cost.
    if(p.len + n <= p.maxlen || !p.packet || p.growth <= 0)
        return;
    // enet would only relabel the length of a packet over caller-owned data,
    // running the view past the end of that data
    if(p.packet->flags & ENET_PACKET_FLAG_NO_ALLOCATE)
        return;
    // The larger of the two sizes wins. With growth 50 and a full 100-byte packet, one more byte
    // enlarges it to 150, while 200 more bytes enlarge it to 300.
    int64_t needed = int64_t(p.len) + n;
    int64_t grown = int64_t(p.maxlen) + p.growth;
    int64_t newlen = needed > grown ? needed : grown;
    if(newlen > INT32_MAX)
        return;
    if(enet_packet_resize(p.packet, size_t(newlen)) < 0)
        return;
    // The resize may move the data, so the old pointer must not be used again. maxlen now counts
    // room not yet written; len still tells how much is.
    p.buf = p.packet->data;
    p.maxlen = int32_t(p.packet->dataLength);
}

static inline void wireput(bytebuffer &b, uint8_t c)
{
    bufferput(b, c);
}

// Picked by static type: the coders keep D as packetbuffer, so the packet can grow. The same
// object passed as a bytebuffer reference is written as a fixed view.
static inline void wireput(packetbuffer &p, uint8_t c)
{
    packetbufferreserve(p, 1);
    bufferput<uint8_t>(p, c);
}

static inline void wireput(dynarray<uint8_t> &d, uint8_t c)
{
    dynarrayadd(d, c);
}

static inline void wireputfour(bytebuffer &b, const uint8_t *bytes)
{
    bufferputmany(b, bytes, 4);
}

static inline void wireputfour(packetbuffer &p, const uint8_t *bytes)
{
    packetbufferreserve(p, 4);
    bufferputmany<uint8_t>(p, bytes, 4);
}

static inline void wireputfour(dynarray<uint8_t> &d, const uint8_t *bytes)
{
    dynarrayput(d, bytes, 4);
}

// ---- coders -----------------------------------------------------------------------

template<class D>
static inline void putint(D &d, int32_t n)
{
    // -127 and -128 are kept out of the one-byte form because their bytes, 0x81 and 0x80, are the
    // markers decint tests for. So 200 becomes 80 C8 00 and -127 becomes 80 81 FF.
    if(n < 128 && n > -127)
        wireput(d, uint8_t(n));
    else if(n < 0x8000 && n >= -0x8000)
    {
        wireput(d, 0x80);
        wireput(d, uint8_t(n));
        wireput(d, uint8_t(n >> 8));
    }
    else
    {
        wireput(d, 0x81);
        wireput(d, uint8_t(n));
        wireput(d, uint8_t(n >> 8));
        wireput(d, uint8_t(n >> 16));
        wireput(d, uint8_t(n >> 24));
    }
}

template<class D>
static inline void putuint(D &d, int32_t n)
{
    // 300 is 0x12C: its low 7 bits with the "more" bit give AC, then 300 >> 7 gives 02. Negative
    // arguments take the four-byte form, as their top bits are set.
    uint32_t v = uint32_t(n);
    if(v < 0x80)
        wireput(d, uint8_t(v));
    else if(v < 0x4000)
    {
        wireput(d, uint8_t((v & 0x7F) | 0x80));
        wireput(d, uint8_t(v >> 7));
    }
    else if(v < 0x200000)
    {
        wireput(d, uint8_t((v & 0x7F) | 0x80));
        wireput(d, uint8_t(((v >> 7) & 0x7F) | 0x80));
        wireput(d, uint8_t(v >> 14));
    }
    else
    {
        wireput(d, uint8_t((v & 0x7F) | 0x80));
        wireput(d, uint8_t(((v >> 7) & 0x7F) | 0x80));
        wireput(d, uint8_t(((v >> 14) & 0x7F) | 0x80));
        wireput(d, uint8_t(v >> 21));
    }
}

template<class D>
static inline void putfloat(D &d, float f)
{
    // Shifting the copied bits puts the low byte first on any host: 1.0f, 0x3F800000, travels as
    // 00 00 80 3F.
    uint32_t bits;
    memcpy(&bits, &f, 4);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    wireputfour(d, bytes);
}

template<class D>
static inline void putstring(const char *text, D &d)
{
    // Going through signed char gives the same bytes whether plain char is signed or not.
    // Characters 0x80 and 0x81 collide with the markers and take three bytes.
    for(const signed char *c = (const signed char *)text; *c; c++)
        putint(d, *c);
    wireput(d, 0);
}

void encint(bytebuffer &b, int32_t n) { putint(b, n); }
void encint(packetbuffer &p, int32_t n) { putint(p, n); }
void encint(dynarray<uint8_t> &d, int32_t n) { putint(d, n); }

void encuint(bytebuffer &b, int32_t n) { putuint(b, n); }
void encuint(packetbuffer &p, int32_t n) { putuint(p, n); }
void encuint(dynarray<uint8_t> &d, int32_t n) { putuint(d, n); }

void encfloat(bytebuffer &b, float f) { putfloat(b, f); }
void encfloat(packetbuffer &p, float f) { putfloat(p, f); }
void encfloat(dynarray<uint8_t> &d, float f) { putfloat(d, f); }

void encstring(const char *text, bytebuffer &b) { putstring(text, b); }
void encstring(const char *text, packetbuffer &p) { putstring(text, p); }
void encstring(const char *text, dynarray<uint8_t> &d) { putstring(text, d); }

void putbytes(packetbuffer &p, const uint8_t *bytes, int n)
{
    if(n <= 0)
        return;
    packetbufferreserve(p, n);
    bufferputmany<uint8_t>(p, bytes, n);
}

// ---- readers ----------------------------------------------------------------------

int32_t decint(bytebuffer &b)
{
    int32_t c = int8_t(bufferget(b));
    if(c == -128)
    {
        // Declarators are evaluated left to right, so the bytes come in order; calls folded into
        // one expression would have no fixed order. The int16_t cast restores the sign: 81 FF is
        // 0xFF81, or -127.
        uint32_t b0 = bufferget(b), b1 = bufferget(b);
        return int16_t(uint16_t(b0 | (b1 << 8)));
    }
    if(c == -127)
    {
        uint32_t b0 = bufferget(b), b1 = bufferget(b), b2 = bufferget(b), b3 = bufferget(b);
        return int32_t(b0 | (b1 << 8) | (b2 << 16) | (b3 << 24));
    }
    return c;
}

int32_t decuint(bytebuffer &b)
{
    uint32_t n = bufferget(b);
    if(n & 0x80)
    {
        // Each step adds the next group and takes away the previous byte's "more" bit, which lies
        // where the new group starts. AC 02 gives 172 + 256 - 128 = 300.
        n += (uint32_t(bufferget(b)) << 7) - 0x80;
        if(n & 0x4000)
            n += (uint32_t(bufferget(b)) << 14) - 0x4000;
        if(n & 0x200000)
            n += (uint32_t(bufferget(b)) << 21) - 0x200000;
        // Only a fourth byte can set bit 28. FF FF FF FF is 0x1FFFFFFF at this point and -1 after
        // the extension.
        if(n & 0x10000000)
            n |= 0xF0000000u;
    }
    return int32_t(n);
}

float decfloat(bytebuffer &b)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    buffergetmany(b, bytes, 4);
    uint32_t bits = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

void decstring(char *text, int size, bytebuffer &b)
{
    if(size <= 0)
        return;
    int n = 0;
    // Runs to size, not size - 1, so that the 0 of a text that just fits is consumed too. With
    // size 4, "abc" and its 0 are read; of "abcdef" four characters are read and the fourth gives
    // way to the terminator.
    while(n < size)
    {
        // Tested before each read, so a text that stops at the end of the view between two
        // characters does not raise BUFFER_OVERREAD.
        if(b.len >= b.maxlen)
        {
            text[n] = 0;
            return;
        }
        char c = char(decint(b));
        text[n++] = c;
        if(!c)
            return;
    }
    text[size - 1] = 0;
}
