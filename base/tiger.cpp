// The Tiger hash: S-box generation, compression, padding and the password hex text.
#include "base/tiger.h"

#include <cassert>
#include <cstring>

// t1..t4 as entries 0-255, 256-511, 512-767 and 768-1023.
static uint64_t tigertable[1024];
// Set by tigerhash after tigersboxes returns. tigercompress reads the table without looking at
// this flag, so a direct caller must have the table filled first.
static bool tigertablefilled = false;

// Each index must lie in 0..255, or the lookup lands in the neighbouring table.
#define T1(i) tigertable[(i)]
#define T2(i) tigertable[256 + (i)]
#define T3(i) tigertable[512 + (i)]
#define T4(i) tigertable[768 + (i)]

static const uint64_t TIGER_A = 0x0123456789ABCDEFULL;
static const uint64_t TIGER_B = 0xFEDCBA9876543210ULL;
static const uint64_t TIGER_C = 0xF096A5B4C3B2E187ULL;

// The block is little endian whatever the host's byte order.
static inline uint64_t readle64(const uint8_t *p)
{
    // Each byte is widened before its shift; as an int, a shift by 32 or more would be undefined.
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

static inline void writele64(uint8_t *p, uint64_t v)
{
    for(int i = 0; i < 8; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// The even bytes of c pick the entries subtracted from a, the odd bytes those added to b, with the
// tables in reverse order. The macro expands to several statements, so it cannot be the body of an
// unbraced if.
#define TIGER_ROUND(a, b, c, x, mul)                                                                          \
    c ^= x;                                                                                                   \
    a -= T1(c & 0xFF) ^ T2((c >> 16) & 0xFF) ^ T3((c >> 32) & 0xFF) ^ T4((c >> 48) & 0xFF);                   \
    b += T4((c >> 8) & 0xFF) ^ T3((c >> 24) & 0xFF) ^ T2((c >> 40) & 0xFF) ^ T1(c >> 56);                     \
    b *= mul;

// The three words swap roles from round to round. x0 to x7 are taken from the scope of the caller.
#define TIGER_PASS(a, b, c, mul)          \
    TIGER_ROUND(a, b, c, x0, mul)         \
    TIGER_ROUND(b, c, a, x1, mul)         \
    TIGER_ROUND(c, a, b, x2, mul)         \
    TIGER_ROUND(a, b, c, x3, mul)         \
    TIGER_ROUND(b, c, a, x4, mul)         \
    TIGER_ROUND(c, a, b, x5, mul)         \
    TIGER_ROUND(a, b, c, x6, mul)         \
    TIGER_ROUND(b, c, a, x7, mul)

void tigercompress(const uint8_t *block, uint64_t state[3])
{
    uint64_t a = state[0], b = state[1], c = state[2];
    uint64_t x0 = readle64(block), x1 = readle64(block + 8), x2 = readle64(block + 16),
             x3 = readle64(block + 24), x4 = readle64(block + 32), x5 = readle64(block + 40),
             x6 = readle64(block + 48), x7 = readle64(block + 56);
    // Kept for the final step, which mixes the incoming state back into the result.
    const uint64_t aa = a, bb = b, cc = c;
    static const uint64_t multipliers[3] = {5, 7, 9};
    for(int pass = 0; pass < 3; pass++)
    {
        TIGER_PASS(a, b, c, multipliers[pass])
        if(pass < 2)
        {
            // key schedule
            x0 -= x7 ^ 0xA5A5A5A5A5A5A5A5ULL;
            // Each step uses words already changed by the steps above it, so the order of these
            // lines is part of the hash.
            x1 ^= x0;
            x2 += x1;
            x3 -= x2 ^ ((~x1) << 19);
            x4 ^= x3;
            x5 += x4;
            x6 -= x5 ^ ((~x4) >> 23);
            x7 ^= x6;
            x0 += x7;
            x1 -= x0 ^ ((~x7) << 19);
            x2 ^= x1;
            x3 += x2;
            x4 -= x3 ^ ((~x2) >> 23);
            x5 ^= x4;
            x6 += x5;
            x7 -= x6 ^ 0x0123456789ABCDEFULL;
        }
        // the next pass runs over (c, a, b): rename instead of moving code
        uint64_t t = a;
        // After the first pass a holds the former c, b the former a and c the former b.
        a = c;
        c = b;
        b = t;
    }
    // three renamings bring the names back to their own words
    state[0] = a ^ aa;
    state[1] = b - bb;
    state[2] = c + cc;
}

// Shuffles the table with the compression function, which itself reads the table while it is still
// being shuffled. Loop order and starting values therefore decide every entry.
void tigersboxes()
{
    static const char reference[TIGER_BLOCKSIZE + 1] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    uint8_t block[TIGER_BLOCKSIZE];
    memcpy(block, reference, TIGER_BLOCKSIZE);
    // Every byte column starts as 0 to 255 in order: entry 258 becomes 0x0202020202020202.
    for(int i = 0; i < 1024; i++)
        tigertable[i] = 0x0101010101010101ULL * uint64_t(i & 0xFF);
    uint64_t state[3] = {TIGER_A, TIGER_B, TIGER_C};
    // Starting at 2 makes the first step compress before any state word is used.
    int counter = 2;
    for(int turn = 0; turn < 5; turn++)
        for(int i = 0; i < 256; i++)
            for(int s = 0; s < 1024; s += 256)
            {
                // One compression supplies three state words, one per step: 5 * 256 * 4 = 5120
                // steps take 1707 compressions.
                if(++counter == 3)
                {
                    counter = 0;
                    tigercompress(block, state);
                }
                for(int k = 0; k < 8; k++)
                {
                    const int shift = 8 * k;
                    const int v = int((state[counter] >> shift) & 0xFF);
                    const uint64_t mask = 0xFFULL << shift;
                    // Swaps only byte k of the two entries, so each column stays a permutation of
                    // 0 to 255. When v equals i, both references name one entry and it keeps its
                    // value.
                    uint64_t &x = tigertable[s + i];
                    uint64_t &y = tigertable[s + v];
                    const uint64_t bx = x & mask, by = y & mask;
                    x = (x & ~mask) | by;
                    y = (y & ~mask) | bx;
                }
            }
}

void tigerhash(const void *data, int32_t length, uint64_t result[3])
{
    assert(length >= 0);
    // With asserts compiled out, a negative length is hashed as empty input.
    if(length < 0)
        length = 0;
    if(!tigertablefilled)
    {
        tigersboxes();
        tigertablefilled = true;
    }
    result[0] = TIGER_A;
    result[1] = TIGER_B;
    result[2] = TIGER_C;

    const uint8_t *bytes = (const uint8_t *)data;
    int32_t done = 0;
    // Subtracting avoids the overflow that done + TIGER_BLOCKSIZE could reach near the largest
    // int32_t.
    for(; length - done >= TIGER_BLOCKSIZE; done += TIGER_BLOCKSIZE)
        tigercompress(bytes + done, result);

    uint8_t tail[TIGER_BLOCKSIZE];
    int used = length - done;
    if(used > 0)
        memcpy(tail, bytes + done, size_t(used));
    // At most 63 bytes are in use here, so the marker always fits.
    tail[used++] = 0x01;
    while(used & 7)
        tail[used++] = 0;
    // The last eight bytes are reserved for the length. 55 bytes of data plus the marker make 56
    // and fit; 56 bytes are padded to 64 and need a further block.
    if(used > 56)
    {
        memset(tail + used, 0, size_t(TIGER_BLOCKSIZE - used));
        tigercompress(tail, result);
        used = 0;
    }
    memset(tail + used, 0, size_t(56 - used));
    // The length counts bits, so 3 bytes store 24; widening first keeps the product from
    // overflowing.
    writele64(tail + 56, uint64_t(length) * 8);
    tigercompress(tail, result);
}

void tigerdigestbytes(const uint64_t result[3], uint8_t bytes[TIGER_DIGESTSIZE])
{
    for(int i = 0; i < 3; i++)
        writele64(bytes + 8 * i, result[i]);
}

bool hashtohex(const char *text, char *out, int size)
{
    // A size of 48 is refused because the terminator needs a 49th byte.
    if(size <= TIGER_HEXLENGTH)
        return false;
    static const char hexdigits[] = "0123456789abcdef";
    uint64_t result[3];
    tigerhash(text, int32_t(strlen(text)), result);
    uint8_t bytes[TIGER_DIGESTSIZE];
    tigerdigestbytes(result, bytes);
    // low digit first: the order peers send and compare
    for(int i = 0; i < TIGER_DIGESTSIZE; i++)
    {
        // A byte 0x3A comes out as "a3".
        out[2 * i] = hexdigits[bytes[i] & 0xF];
        out[2 * i + 1] = hexdigits[bytes[i] >> 4];
    }
    out[TIGER_HEXLENGTH] = 0;
    return true;
}

bool hashtextmatches(const char *received, const char *expected)
{
    // Every byte of the expected text (and its terminator) is compared; only
    // the received text's own length decides where reading it stops.
    const size_t n = strlen(expected);
    // Collects the differing bits of all positions, so a mismatch does not end the loop early.
    unsigned diff = 0;
    bool ended = false;
    for(size_t i = 0; i <= n; i++)
    {
        // Once the terminator was seen, zeros stand in for further characters, so nothing beyond
        // the end of received is read.
        const unsigned char r = ended ? 0 : (unsigned char)received[i];
        if(r == 0)
            ended = true;
        diff |= r ^ (unsigned char)expected[i];
    }
    // a longer received text differs at expected's terminator
    return diff == 0;
}
