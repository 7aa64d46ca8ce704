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
// Frees the child branches of a node, depth first, not the node itself.
void freeviewcellbranches(viewcellbranch *node);
// Locks the view cell at the camera; nothing without a tree or view cell there.
void lockviewcell();
// Replaces any locked copy with a copy of these nodes, mask and heights.
void setlockedviewcell(const uint8_t *nodes, int nodecount, int32_t watermask, const int32_t *heights);
// Frees the locked copy (if any).
void unlockviewcell();

// ---- generation (pvsgen.cpp) -----------------------------------------------------

// One node of a work tree (a flat array, root first, the eight children of
// a node consecutive in octant order). A leaf's spans hold its solid box per
// axis (low nibble first eighth, high nibble end eighth); 255 in the x span
// is an empty leaf, 0x80 in all three a wholly solid cell. Flags start at 0
// in the template; a computation sets PVSNODE_CONTENTSHIDDEN on a leaf whose
// solid box is hidden and PVSNODE_HIDDEN on a node whose whole cell is.
struct pvsworknode
{
    uint8_t extents[3];
    uint8_t flags;
    int32_t children; // index of the first of eight, 0 for a leaf
};
static_assert(sizeof(pvsworknode) == 8, "work nodes are copied as 8-byte blocks");

enum
{
    PVSNODE_CONTENTSHIDDEN = 1,
    PVSNODE_HIDDEN = 2,
    PVSRECENTBLOCKERS = 32,
    PVSMAXLEVELS = 32
};

// An occluder box: min inclusive, end exclusive.
struct blockerbox
{
    uint16_t min[3];
    uint16_t end[3];
};

// One side of a shadow: a * corner[low1] + b * corner[low2] + c is its value
// at the box corner of least value (high1/high2 the greatest), corner[]
// being min x, y, z, max x, y, z; above 0 is outside. Kept in doubles: the
// constant term of a large world does not fit a float's mantissa exactly.
struct blockerplane
{
    double a, b, c;
    uint8_t low1, low2, high1, high2;
};

// What no point of the view cell can see past one blocker.
struct blockershadow
{
    uint16_t min[3], max[3];
    blockerplane planes[8];
    int32_t planecount;
};

// The state of one computing thread, owned by the driver (or a test). Only
// buffer capacities survive from one view cell to the next. On cache lines
// of its own: the driver keeps the workers' states in one array, and a
// worker writing its recent blockers must not evict the next worker's
// node pointer, which that one reads at every step.
struct alignas(64) pvsthreadstate
{
    SDL_Thread *thread = nullptr;
    dynarray<pvsworknode> nodes; // private copy of the template
    uint16_t cellmin[3] = {0, 0, 0}, cellmax[3] = {0, 0, 0};
    // the solid-box query path: slot k holds the node of size 2^k
    pvsworknode *path[PVSMAXLEVELS] = {};
    int32_t pathlevel = 0;
    int32_t pathorigin[3] = {0, 0, 0};
    int32_t recentnext = 0, recentcount = 0;
    blockerbox recentblockers[PVSRECENTBLOCKERS];
    dynarray<uint8_t> output; // the encoded tree
    int32_t watermask = 0;    // bit g: water group g is hidden
    int32_t waterbytes = 0;   // 0..4
};

// One view cell waiting for a worker: the tree slot receiving its number.
struct pvsrequest
{
    int32_t *slot;
    int32_t origin[3];
    int32_t size;
};

extern dynarray<pvsworknode> pvsworktemplate;
extern int32_t pvsthreads, pvsleafsize, maxpvsblocker;
// Set by the driver on Escape; every walk returns at its next node.
extern std::atomic<bool> pvsabort;
extern std::atomic<int> pvscellsdone, pvscellstotal;

// Computes one cell into the state; tests replace it with their own.
extern void (*pvscellcomputer)(pvsthreadstate &state, const int32_t *origin, int size);
// Takes the last request under the queue lock; false when none is left.
bool takepvsrequest(pvsrequest &request);
// Adds the state's record to the store (under the result lock when that
// exists) and returns its view-cell number; -1 for a record too long for
// the map file, which then gets no view cell.
int storepvsrecord(pvsthreadstate &state);
// Writes a view-cell number into a request's slot under the queue lock.
void setpvsrequestslot(int32_t *slot, int32_t index);
// Called by a worker thread as it ends: the last to end wakes the driver.
void endpvsworker();
// Milliseconds between the progress draws (and Escape checks) of the
// driver while workers run, 500; tests lengthen it.
extern uint32_t pvsprogressinterval;
// Generates the store for view cells of size (below 1: 32).
void generatepvs(int size);
// Whether the running (or last) generation was aborted; any thread.
bool pvsgenerationaborted();
// Fills the water-plane slots from the vertex arrays' material quads.
void collectwaterplanes();
// Rebuilds the work template from the octree (root first).
void buildpvsworktemplate();

// ---- the computation of one view cell (pvsworker.cpp, pvsblockers.cpp) -----------

// Fills the state's output buffer, water mask and water byte count for the
// cell [origin, origin + size). The template and water groups must not
// change while any computation runs.
void computeviewcellpvs(pvsthreadstate &state, const int32_t *origin, int size);
// Marks a node and everything below it hidden.
void marksubtreehidden(pvsthreadstate &state, pvsworknode *node);
// Marks what lies inside the shadow, from the node of that origin and size.
void cullnodebyshadow(pvsthreadstate &state, const blockershadow &shadow, pvsworknode *node, const int32_t *origin, int size);
// True when every cell that the box overlaps below the node is hidden.
bool boxfullyhidden(pvsthreadstate &state, const pvsworknode *node, const int32_t *origin, int half, const int32_t *boxorigin, const int32_t *boxsize);
// Collapses uniform subtrees and those at or below threshold; true when
// the node ends as a leaf.
bool prunepvstree(pvsthreadstate &state, pvsworknode *node, int size, int threshold);
// Writes the node of a child with children; false when the parent's byte
// at slot now holds a visibility byte instead.
bool encodepvsnode(pvsthreadstate &state, const pvsworknode *node, int slot);
// Writes the whole (pruned) tree into the output buffer, the root first.
void encodepvsrecord(pvsthreadstate &state);
// The occluder search: walks outward from the view cell, grows blockers
// from solid space and casts their shadows.
void walkforblockers(pvsthreadstate &state, pvsworknode *node, const int32_t *origin, int size);
// The solid box (min, end) holding the point; false for none.
bool solidboxat(pvsthreadstate &state, const int32_t *point, int32_t *boxmin, int32_t *boxend);
// The worker thread body: takes requests until none is left; returns 0.
int pvsthreadmain(void *state);
