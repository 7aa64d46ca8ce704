// Blob shadows: the two renderers' ring buffers and settings, beside castblob, endblobs and staleblobs (lighting.h).
#pragma once

#include <cstdint>

#include "base/geom.h"

struct textureentry;

// Each renderer keeps the geometry of its blobs in three rings: records,
// vertices and 16-bit indices. A blob is one head record followed in ring
// order by continuation records (blobmillis -1), since each record's
// vertex and index ranges are contiguous. When a ring is short of space the
// oldest records are freed; a cache of budget / 2 slots finds kept blobs by
// position and radius. Kind 0 is for resting objects (budget
// `blobstattris`), kind 1 for moving ones (`blobdyntris`). Both renderers
// are set up together by the first blob that finds its renderer without
// buffers, and freed at exit. Main thread only, inside the model pass.

struct blobvertex
{
    float position[3];
    float s, t;
    uint8_t colour[4]; // white, then alpha
};
static_assert(sizeof(blobvertex) == 24, "blob vertices are drawn with a stride of 24");

struct blobentry
{
    float blobpos[3];
    float blobradius; // with `blobmargin`
    int32_t blobmillis; // realmillis made or re-faded; -1 continuation; 0 freed
    int32_t firstindex, lastindex;
    uint16_t firstvertex, lastvertex;
};

struct blobpass
{
    const char *blobtexname = "<grey>packages/particles/blob.png";
    textureentry *blobtexture = nullptr;
    blobentry **blobcache = nullptr;
    int32_t blobcachesize = 0;
    blobentry *blobentries = nullptr;
    int32_t maxblobentries = 0;
    int32_t startentry = 0, endentry = 0;
    blobvertex *blobvertices = nullptr;
    int32_t maxblobvertices = 0;
    int32_t startvertex = 0, endvertex = 0, freevertices = 0;
    uint16_t *blobindices = nullptr;
    int32_t maxblobindices = 0;
    int32_t startindex = 0, endindex = 0, freeindices = 0;
    // scratch state of the blob being generated
    blobentry *currententry = nullptr;
    vec3 blobboxmin = {0, 0, 0}, blobboxmax = {0, 0, 0};
    int32_t gridboxmin[3] = {0, 0, 0}, gridboxsize[3] = {0, 0, 0};
    float lowfadescale = 0, highfadescale = 0;
    uint8_t fullalpha = 0;
};

extern int32_t blobintensity, blobheight, blobfadelow, blobfadehigh, blobmargin, dbgblob, blobstattris, blobdyntris;
// realmillis of the last reset; kept blobs older than it are stale
extern int32_t blobresetmillis;

// The renderer of a kind (0 or 1).
blobpass &blobrenderer(int kind);
// Live records of a renderer, from startentry to endentry.
int liveblobentries(const blobpass &p);
