// The geometry collection: what the cells of one region gather before its vertex array is made, and the face emitters that fill it.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/dynarray.h"
#include "engine/render/worldvertex.h"

// Each thread's own collection gathers the cells of a region (the vertex
// store with its position hash, the batch table of index lists, sky
// indices, grass, material quads and mapmodels); newvertexarray (or, on a
// worker of a threaded build, makevertexarray) turns it into an array and
// the rebuild empties it after each region (resetgeometrycollection). It is
// empty between regions. The main thread's is ready from the start; a
// worker prepares its own (preparegeometrycollection) and keeps it for its
// next task, since the workers stay between batches (worktasks.h).

struct cube;
struct vslot;
struct entlinkrecord;
struct materialquad;
struct facevertex;

// ---- batch keys and the batch table -------------------------------------------------

// How a face layer's triangles are drawn; keys are equal when every field is.
struct batchkey
{
    uint16_t texture;    // vslot number, 0 the sky
    uint16_t lightmapid; // below 6 reserved ids, else a lightmap texture index
    uint16_t envmap;
    uint8_t axis;  // 3 without scrolling, else the face axis
    uint8_t layer; // 0x20 top layer, 0x60 blended over a bottom layer
    uint8_t alpha; // 0 none, 1 back, 2 front
};

bool batchkeyequal(const batchkey &a, const batchkey &b);

// A batch table entry: list 1 holds the triangles facing the shadow-map
// light, list 0 the others. unlit is the ambient redirection's mark (0 at
// first, -1 met as a batch, else the lightmap texture it moved to).
struct batchentry
{
    batchkey key;
    int32_t unlit;
    dynarray<uint16_t> lists[2];
    batchentry *next; // bucket chain, newest first
};

enum
{
    BATCHBUCKETS = 1024,
    VERTEXHASHHEADS = 8192,
    MAXPENDINGINDICES = 65535
};

// The vertex hash head of a position. Positions that compare equal share
// it (a zero of either sign counts as +0), whatever their other fields.
inline uint32_t vertexhashhead(const float *pos)
{
    uint32_t h = 0;
    for(int k = 0; k < 3; k++)
    {
        float f = pos[k] + 0.0f;
        uint32_t b;
        memcpy(&b, &f, sizeof(b));
        // world positions are multiples of small powers of two: their low
        // mantissa bits are zero, and their high ones alike in a region
        h = (h ^ b) * 0x9E3779B1u;
        h ^= h >> 15;
    }
    return h & (VERTEXHASHHEADS - 1);
}

// The entry of the key; created empty when create is set, else null when
// absent.
batchentry *findbatchentry(const batchkey &key, bool create);

// ---- grass and t-joints -------------------------------------------------------------------

struct grasstriangle
{
    float corners[4][3]; // a triangle repeats its third corner
    float cornercount;   // 3 or 4
    float lmsplane[4];   // lightmap s / 32767 as a plane in x, y, z
    float lmtplane[4];
    float normal[3];
    float planeoffset; // -dot(normal, corner 0)
    float centre[3];
    float radius;
    float lowz, highz;
    uint16_t texture;
    uint16_t lightmapid;
};

// A point where another face's corner touches a face edge. edge is
// face * 16 + k (the polygon edge from corner k to k + 1); offset runs along
// the edge's line; next is the cell's next record, -1 at the end. A cell's
// records are sorted by edge, then from corner k towards corner k + 1.
struct tjointrecord
{
    int32_t next;
    uint16_t edge;
    uint16_t offset;
};

// Every t-joint of the world; emptied at the start of every rebuild.
extern dynarray<tjointrecord> tjoints;

// ---- the collection ----------------------------------------------------------------------

struct geometrycollection
{
    int32_t origin[3];
    int32_t size;
    dynarray<worldvertex> vertices;
    dynarray<int32_t> chains; // parallel to vertices: next of the same bucket
    int32_t heads[VERTEXHASHHEADS];
    batchentry *buckets[BATCHBUCKETS];
    dynarray<batchentry *> entrychunks; // 64 entries each
    int32_t entriesused;
    dynarray<batchkey> batchkeys;
    dynarray<grasstriangle> grass;
    dynarray<materialquad> materialquads;
    dynarray<entlinkrecord *> mapmodels;
    dynarray<uint16_t> borderskyindices;
    dynarray<uint16_t> skyfaceindices;
    int32_t pendingworldindices;
    int32_t pendingskyindices;
    int32_t skyfacemask;
    int32_t lowestskyz;
    int32_t skyarea;
    float castermin[3], castermax[3];
    // a worker's: it may not load slots (GL), and met one not loaded yet
    bool prepared;
    bool onworker;
    bool unloadedslot;
};

// This thread's collection.
extern __thread geometrycollection regioncollection;

// Makes this thread's collection ready when it never was, for a worker
// (onworker) or the main thread.
void preparegeometrycollection(bool onworker);
// Empties the collection for the next region, keeping its storage.
void resetgeometrycollection();
// Frees the collection's storage (at the end of the program or of a test).
void freegeometrycollection();
// The vslot a face layer draws with, loaded on first use; a worker's
// collection does not load it but marks unloadedslot instead (the build
// then runs again on the main thread).
vslot *facevslot(int number);
// The shadow-caster box empty for the region at (x, y, z) with size.
void startshadowcasterbox(int x, int y, int z, int size);

// ---- the face emitters ---------------------------------------------------------------------

// Whether faces are re-fanned through their t-joints (a rebuild setting).
extern int32_t filltjoints;

// Emits every visible face of a non-empty leaf at integer origin (x, y, z)
// with edge length size.
void emitcellfaces(cube *cell, int x, int y, int z, int size);
// Emits one layer of one face: positions is the polygon (up to 15 corners,
// world units), run the face's vertex records or null, tjoint its first
// t-joint record or -1, grassmode 0 none, 1 triangles, 2 quads allowed,
// layerflags 0x20 or 0x60 (0x40 alone counts as 0x20).
void emitfacelayer(const vslot *vs, int orient, const float (*positions)[3], int convexity, uint16_t texture, uint8_t lightmapid,
                   const facevertex *run, int count, int tjoint, uint16_t envmap, int grassmode, bool alpha, int layerflags);
// The environment map a face layer of that vslot reflects: 0 none, 1 the
// slot's own cube map, else the map nearest the face (faceenvmap).
uint16_t layerenvmap(const vslot *vs, int orient, int x, int y, int z, int size);
// One bit per fan triangle (0, i + 1, i + 2) facing the shadow-map light;
// the corners of those that do widen the shadow-caster box.
uint32_t shadowfacingmask(const float (*positions)[3], int count);
// Cuts the polygon into triangles of the key's list, re-fanning through the
// t-joints from tjoint on; drops the rest when a limit is reached.
void emitfacetriangles(const batchkey &key, int orient, const worldvertex *corners, const int *indices, int count, uint32_t shadowmask, int tjoint);
// Adds the grass triangle (count 3) or quad (count 4) selected by first.
void collectgrasstriangle(int first, const worldvertex *corners, int count, uint16_t texture, uint16_t lightmapid);
