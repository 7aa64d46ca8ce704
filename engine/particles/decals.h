// Decal sets: their records, rings and flags.
#pragma once

#include <cstdint>

#include "engine/particles/particlerenderer.h"

// Three decal sets (0 scorch, 1 blood, 2 bullet) live for the whole run.
// Each keeps a ring of decals and a ring of triangle vertices; a decal owns
// one contiguous (wrapping) range of the vertex ring, in the decal ring's
// order. Both rings keep slots empty so that their ends never meet their
// starts: at most maxdecaltris - 1 decals, and three vertices always free.
// setupdecals reallocates the rings (start-up, maxdecaltris changes),
// resetdecals empties them (map load or new map). Decals age on gamemillis.
// Main thread only.

enum
{
    DF_RND4 = 0x01,       // 2 x 2 sub-images chosen by the spawn's info
    DF_ROTATE = 0x02,     // random turn about the normal
    DF_INVMOD = 0x04,     // darkening blend
    DF_OVERBRIGHT = 0x08, // blended against the destination colour
    DF_ADDMOD = 0x10,     // additive darkening
    DF_SATURATE = 0x20    // saturating draw
};

const int NUMDECALSETS = 3;

struct decalentry
{
    int32_t millis; // gamemillis at spawn
    uint8_t colour[3];
    uint16_t startvert, endvert; // one past the last; wraps when end < start
};

struct decalset
{
    const char *texturename;
    int32_t flags;
    int32_t fadeintime, fadeouttime, ttl; // ms; ttl -1 reads decalfade
    textureentry *texture = nullptr;
    decalentry *decals = nullptr;
    int32_t maxdecals = 0, startdecal = 0, enddecal = 0;
    partvert *verts = nullptr;
    int32_t maxverts = 0, startvert = 0, endvert = 0, availverts = 0;
};

extern decalset decalsets[NUMDECALSETS];
extern int32_t maxdecaltris, decalfade, decals, maxdecaldistance, dbgdec;

// Decals alive in a set; 0 for an unknown set.
int decalcount(int kind);
