// Material surfaces of the vertex arrays: the surface record, which faces of material cells show, collecting them, and sorting and merging them per region.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// The vertex-array build collects the exposed faces of material cells as
// materialquad records, one list per vertex array (vertexarray.h); the
// water's preparation completes them after every build (water.h). Main
// thread only.
//
// Orientations 0..5 are -x, +x, -y, +y, -z, +z; on a face with normal axis
// d = orient / 2, rsize runs along (d + 2) % 3 and csize along (d + 1) % 3.

struct cube;
struct mapentity;

// Merge surfaces into larger rectangles.
extern int32_t optmats;
// Liquid tops are drawn as waved vertex strips: their runs are cut into
// squares instead of merged. Both settings rebuild the geometry.
extern int32_t vertwater;

enum
{
    MATSURF_EDITONLY = 1 // flags: shown only in edit mode
};

struct materialquad
{
    int32_t origin[3]; // minimum corner; on the normal axis the face's plane
    uint16_t rsize, csize;
    uint16_t material; // masked by the surface's group
    uint16_t skip;     // on a run's first surface: the further surfaces of the run
    uint8_t orient;
    uint8_t flags;
    int16_t depth; // water tops: mean depth of the plane group
    // Set by the preparation, by kind. Pointer-sized on every build, since
    // a water top keeps a light pointer here.
    union
    {
        const mapentity *light; // water tops, may be null
        uint16_t envmap;        // glass: environment-map index, 0 none
        uint8_t ends;           // liquid side faces: MATENDS_ bits
    };
};

enum
{
    MATENDS_BELOW = 1, // liquid just outside and below the bottom edge
    MATENDS_TOP = 2    // the top edge is at the exposed liquid surface
};

// 0 no surface, 1 drawn, 2 edit-only: face orient of a leaf for the group
// selected by mask.
int visiblematerialface(const cube *cell, int orient, int x, int y, int z, int size, uint16_t mask);
// Appends at most one surface per face of a leaf cell.
void addcubematsurfaces(cube *cell, int x, int y, int z, int size, dynarray<materialquad> &quads);
// Sorts one region's surfaces and, with optmats, merges them in place; the
// new count, never more than count.
int compactmatsurfaces(materialquad *quads, int count);
bool matquadgrouporder(const materialquad &a, const materialquad &b);
bool matquadmergeorder(const materialquad &a, const materialquad &b);
// Unstable in-place sort of first .. last - 1 by order.
void sortmatquads(materialquad *first, materialquad *last, bool (*order)(const materialquad &, const materialquad &));
