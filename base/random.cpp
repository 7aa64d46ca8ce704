// Mersenne Twister that regenerates one state word per draw, and the processor count.
#include "base/random.h"

#include <ctime>
#include <unistd.h>

enum
{
    MTSIZE = 624,
    MTSHIFT = 397
};

static uint32_t mtstate[MTSIZE];
// index of the last word handed out; MTSIZE marks a generator never seeded
static int32_t mtindex = MTSIZE;

void mtseed(uint32_t seed)
{
    mtstate[0] = seed;
    for(uint32_t i = 1; i < MTSIZE; i++)
        mtstate[i] = 1812433253u * (mtstate[i - 1] ^ (mtstate[i - 1] >> 30)) + i;
    mtindex = 0;
}

uint32_t mtnext()
{
    int i = mtindex, j = i + 1, k;
    uint32_t y;
    mtindex = j;
    if(j <= MTSIZE - 1)
    {
        k = i < MTSIZE - MTSHIFT ? i + MTSHIFT : i - (MTSIZE - MTSHIFT);
        y = (mtstate[i] & 0x80000000u) | (mtstate[j] & 0x7FFFFFFFu);
    }
    else if(j == MTSIZE)
    {
        mtindex = 0;
        y = (mtstate[MTSIZE - 1] & 0x80000000u) | (mtstate[0] & 0x7FFFFFFFu);
        k = MTSHIFT - 1;
    }
    else
    {
        mtseed(uint32_t(time(nullptr)) + 5489u);
        mtindex = 1;
        i = 0;
        k = MTSHIFT;
        y = (mtstate[0] & 0x80000000u) | (mtstate[1] & 0x7FFFFFFFu);
    }
    uint32_t v = mtstate[k] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    mtstate[i] = v;
    v ^= v >> 11;
    v ^= (v << 7) & 0x9D2C5680u;
    v ^= (v << 15) & 0xEFC60000u;
    v ^= v >> 18;
    return v;
}

int cpucount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}
