// Vertex arrays: the render geometry of one octree region in the shared buffers, and the world's lists of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/dynarray.h"
#include "engine/render/geometrycollection.h"

struct entlinkrecord;
struct materialquad;
struct occlusionquery;

// A vertex array covers the octree region rooted at the cell whose
// cubeextra points to it: a run of vertices in a shared vertex buffer, its
// triangle indices grouped into texture batches in a shared index buffer,
// its sky indices in a shared sky index buffer, a copy of its material
// quads, its grass triangles and the entity-link records of its mapmodels.
// Arrays nest: an array's parent is the array of the nearest enclosing
// region. newvertexarray makes one from the geometry collection; the cell's
// pointer is cleared by whoever frees it. The buffers are valid once the
// build has flushed them (vertexbuffer.h); before that the buffer
// identifiers are 0 and the offsets are relative to the pending blocks.
// Main thread only, except makevertexarray, discardvertexarray and the
// staging storage, which a worker of a threaded build uses for arrays of
// its own.

// One texture batch: the indices of one batch key, list 0 then list 1.
struct texturebatch
{
    uint16_t texture;
    uint16_t lightmapid; // the ambient redirection's lightmap when it has one
    uint16_t envmap;
    uint8_t axis;
    uint8_t layer;      // 0x20 top layer, 0x60 blend layer
    uint16_t length[2]; // ends of list 0 and list 1 from the batch's first index
    uint16_t minvert[2]; // 0xFFFF for an empty list
    uint16_t maxvert[2]; // 0 for an empty list
};

struct vertexarray
{
    vertexarray *parent;
    dynarray<vertexarray *> children;
    // client memory of the vertex buffer without buffer objects, else null
    uint8_t *vertexdata;
    uint16_t vertexoffset; // first vertex inside the vertex buffer
    // byte offsets of the indices inside their buffers, addresses in
    // client memory without buffer objects: pointer-sized for both
    uintptr_t indexdata;
    uintptr_t skyindexdata;
    uint32_t vertexbuffer, indexbuffer, skybuffer; // 0 none
    uint16_t minvertex, maxvertex;                 // absolute in the vertex buffer
    texturebatch *texturebatches;
    materialquad *materialquads; // null when there are none
    int32_t vertexcount;
    int32_t trianglecount; // of the opaque batches
    int32_t opaquebatches;
    int32_t blendtriangles, blendbatches;
    int32_t alphabacktriangles, alphabackbatches;
    int32_t alphafronttriangles, alphafrontbatches;
    int32_t texturemask; // 1 << layer kind of the batches' slots, 0x80 reflective
    int32_t borderskyindexcount; // first in the sky range
    int32_t skyindexcount;       // sky-textured faces, after the border sky
    // bits 0-5 the sky's orientation mask, 0x80 the sky spans the cell
    int32_t skyfacemask;
    int32_t lowestskyz;
    int32_t materialquadcount;
    double skyarea;
    int32_t origin[3];
    int32_t size;
    int32_t geometrymin[3], geometrymax[3];
    int32_t castermin[3], castermax[3];
    int32_t materialmin[3], materialmax[3];
    // entlinkrecords of the region holding mapmodels (a record is listed
    // while its mapmodel list is non-empty)
    dynarray<entlinkrecord *> mapmodels;
    // combined box of geometry, material surfaces, children and mapmodels;
    // bbmin[0] == -1 marks it stale
    int32_t bbmin[3];
    int32_t bbmax[3];
    dynarray<grasstriangle> grasstriangles;
    // bit 0 the region holds merged polygons, bit 1 faces absorbed into them
    uint8_t mergeflags;
    int32_t mergelevel; // highest level of merged faces collected, -1 none
    // made but not placed yet: its vertices (as uploaded), world and sky
    // indices (from its own first vertex), null once placed
    uint8_t *stagedvertices;
    uint16_t *stagedindices;
    uint16_t *stagedskyindices;
    int32_t stagedindexcount;
    // made in a thread's staging storage, whole; placed, its copy on the heap
    bool instaging;
    vertexarray *placedcopy;

    // ---- visibility: what the frustum walk writes each frame (visibility.cpp) ----
    vertexarray *next;        // next array of the visible list
    int32_t distance;         // from the camera to bbmin..bbmax, whole units
    uint8_t frustumclass;     // 0..3 frustum class, plus 4 when the PVS hides it
    uint8_t occlusionstate;   // the opaque pass's query state
    occlusionquery *query;    // null when none
    // ---- the world passes' (worldpasses.cpp) ----
    vertexarray *reflectednext; // next array of the reflected list
    uint32_t dynlightmask;      // visible dynamic lights touching it
    uint8_t shadowed;           // receives the shadow map this frame
};

enum
{
    VA_MERGED = 1,
    VA_ABSORBED = 2,
    VA_MERGESEMITTED = 4
};

// ---- the world's arrays ------------------------------------------------------------------

// Every vertex array of the world, in creation order.
extern dynarray<vertexarray *> worldvertexarrays;
// The arrays without parent, in the order the build made them.
extern dynarray<vertexarray *> toplevelvas;
// Vertices and triangles (opaque, blend and both alpha classes) of all arrays.
extern int32_t allvertexcount, alltrianglecount;

// ---- making and freeing ------------------------------------------------------------------------

// The array of the region just collected at (x, y, z) with size, made from
// the geometry collection (batch keys chosen and sorted, ambient geometry
// redirected, data copied into the pending shared blocks); it has no parent
// yet and is appended to worldvertexarrays. Never fails. The same as
// makevertexarray, then placevertexarray.
vertexarray *newvertexarray(int x, int y, int z, int size);
// The array made from this thread's collection with its data staged, not
// placed: in no list, no buffer and no total yet; while this thread stages,
// it and all it holds are in the staging storage. Never fails.
vertexarray *makevertexarray(int x, int y, int z, int size);
// Copies a made array's staged data into the pending shared blocks (arrays
// placed in the order the serial build makes them get the same buffers),
// and appends it to worldvertexarrays and the totals. Returns the placed
// array: va, or for one in staging storage its copy on the heap (then
// va->placedcopy), holding copies of its batches, material quads, grass,
// mapmodel records and children (each child's placed copy when it has one,
// with its parent set), without parent.
vertexarray *placevertexarray(vertexarray *va);
// Frees a made array that was never placed (its children are not freed);
// one in staging storage holds nothing to free.
void discardvertexarray(vertexarray *va);

// Destroys an array and releases its shared buffers; null is ignored. With
// reparent it leaves its parent's children, and its own children and
// mapmodel records go to that parent (or its children become top level).
void freevertexarray(vertexarray *va, bool reparent);

// ---- a thread's staging storage ------------------------------------------------------------
//
// What a task of a threaded build makes for the main thread to place (its
// arrays with their data, the task's own lists) lives in storage of the
// thread that ran it, handed out in order and used again from the start by
// that thread's next build (the thread keeps it, as large as its largest
// build needed): the main thread copies what it keeps and frees none of
// it. A block of another thread's heap costs the thread freeing it far
// more than one of its own: that heap's lock, the merge with the free
// space the other thread left there, and the trim of that heap it may set
// off (the lighting's workers, the same threads, leave much of it).

// This thread's arrays are made in its staging storage until endstaging; a
// build number other than the last one's empties the storage first.
void beginstaging(uint32_t build);
void endstaging();
// That many bytes of this thread's staging storage, 16-byte aligned.
void *stagingalloc(size_t bytes);

// A copy of the elements in staging storage, as a list that is never grown
// or freed.
template<class T>
dynarray<T> stagedcopy(const dynarray<T> &from)
{
    dynarray<T> view;
    if(from.count)
    {
        view.buf = (T *)stagingalloc(sizeof(T) * size_t(from.count));
        memcpy((void *)view.buf, (const void *)from.buf, sizeof(T) * size_t(from.count));
        view.capacity = view.count = from.count;
    }
    return view;
}

// ---- boxes and batch order ---------------------------------------------------------------------

// The combined box and the sky flag 0x80 of the array and, first, of its
// children; without force only when bbmin[0] is stale (below 0).
void recomputevaboxes(vertexarray *va, bool force);
// recomputevaboxes on every top-level array in order.
void recomputeallvaboxes(bool force);
// The order of batch keys inside an array: alpha, then layer, then (for
// one texture) lightmap, envmap and axis, else the slots' shaders and
// parameter counts and the texture number. A strict less-than.
bool batchkeyless(const batchkey &a, const batchkey &b);
