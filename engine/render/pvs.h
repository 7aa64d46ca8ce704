// The visibility-set store and its generation: view-cell tree, byte pool, water planes, occluders and workers.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/dynarray.h"
#include "engine/render/render.h"

class bytestream;
struct materialquad;
struct SDL_Thread;

// A view cell is a region the camera can be in; its data in the pool is k
// water-mask bytes (k = length mod 9, at most 4) and then 9-byte stream
// nodes whose bits say which parts of the world it cannot see. The tree
// maps a point to a view cell; several slots may name one cell. Child i of
// any cell has bit 0 for upper x, bit 1 for upper y and bit 2 for upper z.
// The store is emptied by clearpvs (map reset, new map) and filled by the
// map loader or by genpvs. Main thread only, except that genpvs's workers
// append results under the result lock while the main thread waits.

enum
{
    MAXWATERPLANES = 32,
    PVSNODESIZE = 9,
    MAXVIEWCELLLENGTH = 65535 // lengths are stored in 16 bits
};

// A tree node: leaf bit i set means slot i holds a view-cell index (-1 none).
struct viewcellbranch
{
    uint8_t leafmask;
    union
    {
        viewcellbranch *child;
        int32_t index;
    } slots[8];
};

struct viewcell
{
    int32_t offset;
    int32_t length;
};

// A water plane: the height of its top surfaces (-1 for the slot of the
// other water surfaces) and the quads generation found on it.
struct waterplane
{
    int32_t height;
    dynarray<const materialquad *> quads;
};

struct pvsstore
{
    viewcellbranch *tree = nullptr;
    dynarray<viewcell> viewcells;
    dynarray<uint8_t> pool;
    waterplane waterplanes[MAXWATERPLANES];
    int32_t numwaterplanes = 0;
    dynarray<const materialquad *> otherwater; // water surfaces that are not tops
    // the selected view cell: its nodes (null none) point into the pool or
    // the locked copy, so they are selected again after either changes
    const uint8_t *curnodes = nullptr;
    int32_t curnodecount = 0;
    int32_t curwatermask = 0;
    // the locked view cell: a private copy of its nodes (null none)
    uint8_t *lockednodes = nullptr;
    int32_t lockednodecount = 0;
    int32_t lockedwatermask = 0;
    int32_t lockedheights[MAXWATERPLANES] = {};
};

extern pvsstore pvsdata;
extern int32_t pvs, waterpvs, lockpvs;

// ---- store and queries (pvs.cpp) ------------------------------------------------

// A node with every slot a leaf without view cell.
viewcellbranch *newviewcellbranch();
// Frees the child branches of a node, not the node itself.
void freeviewcellbranch(viewcellbranch *node);
// Locks the view cell at the camera; nothing without a tree or view cell there.
void lockviewcell();
// Replaces any locked copy with a copy of these nodes, mask and heights.
void setlockedviewcell(const uint8_t *nodes, int nodecount, int32_t watermask, const int32_t *heights);
// Frees the locked copy (if any).
void unlockviewcell();

// ---- generation (pvsgen.cpp) -----------------------------------------------------

// One entry of the occluder list; entry 0 is the world root. Extents hold
// the solid box per axis (low nibble start, high nibble end, eighths); 0xFF
// in all three means no occluder.
struct pvsoccluder
{
    uint8_t extents[3];
    uint8_t flags;
    int32_t children; // index of the first of eight, 0 none
};

// What one worker computes for one view cell.
struct pvsworker
{
    SDL_Thread *thread = nullptr;
    dynarray<pvsoccluder> occluders; // private copy
    int32_t cellorigin[3] = {0, 0, 0};
    int32_t cellsize = 0;
    dynarray<uint8_t> output; // node stream
    int32_t outputlength = 0;
    int32_t watermask = 0;
    int32_t waterbytes = 0; // 0..4
};

// One view cell waiting for a worker: the tree slot receiving its index.
struct pvstask
{
    int32_t *slot;
    int32_t origin[3];
    int32_t size;
};

extern dynarray<pvsoccluder> pvsoccluders;
extern int32_t pvsthreads, pvsleafsize, maxpvsblocker;

// Computes one cell into the worker; tests replace it with their own.
extern void (*pvscellcomputer)(pvsworker &worker, const int32_t *origin, int size);
// Takes the last task under the queue lock; false when none is left.
bool takepvstask(pvstask &task);
// Adds the worker's result to the store (under the result lock when there
// are workers) and writes the view-cell index, or -1, into the slot.
void storepvsresult(pvsworker &worker, int32_t *slot);
// Generates the store for view cells of size (below 1: 32).
void generatepvs(int size);
// Whether the running (or last) generation was aborted; any thread.
bool pvsgenerationaborted();
// Fills the water-plane slots from the vertex arrays' material quads.
void collectwaterplanes();
// Rebuilds the occluder list from the octree.
void buildpvsoccluders();

// ---- the worker's computation (pvsworker.cpp) ------------------------------------

// Fills the worker's result for the cell [origin, origin + size).
void computeviewcellpvs(pvsworker &worker, const int32_t *origin, int size);
// The worker thread body: takes tasks until none is left.
int pvsworkerthread(void *worker);
