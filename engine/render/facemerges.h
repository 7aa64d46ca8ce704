// Merged faces, world-border sky and region boxes as the region walk collects them.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct cube;
struct facevertex;

// A merged polygon belongs to the grid level of the smallest aligned cell
// that holds it; the region walk collects it into that level's list and
// emits it once the walk has finished the subtree of that level, so it
// lands in the region that covers it. During a build; each thread has its
// own lists, running level and flags (a worker walks a subtree of its own).

struct mergedfacerecord
{
    uint8_t orient;
    uint8_t lightmapid;
    uint8_t flags; // low 4 bits corner count, 0x20 top, 0x40 bottom, 0x80 own bottom run
    uint16_t material;
    uint16_t texture;
    uint16_t envmap;
    const facevertex *run;
    int32_t tjoint;
};

enum
{
    MERGELEVELS = 13
};

extern __thread dynarray<mergedfacerecord> mergelists[MERGELEVELS];
// The running merge level and flags of the region being walked.
extern __thread int32_t walkmergelevel, walkmergeflags;

// Collects a leaf's merged faces from minimum up; the highest level, -1 none.
int collectcellmerges(cube *cell, const int *origin, int size, int minimum);
// The same over a subtree; the highest level, -1 none.
int collecttreemerges(cube *cell, const int *origin, int size, int level, int minimum);
// Emits and empties the level's list; origin is the subtree's.
void emitlevelmerges(int level, const int *origin);
// Empties every level's list; a build starts and ends with none.
void emptymergelists();
// World-border sky rectangles of a leaf, and their geometry after the walk.
void collectborderskyrects(cube *cell, const int *origin, int size);
// Sky quads of the region at origin with size; empties the rectangles.
void emitborderskyrects(const int *origin, int size);
// Open world-border faces of a cell that is neither empty nor solid.
int openborderfaces(cube *cell, const int *origin, int size);
// The box of the region's water, lava and glass surfaces.
void materialsurfacebox(int x, int y, int z, int size, int32_t *boxmin, int32_t *boxmax);
