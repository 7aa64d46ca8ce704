// Vertex arrays: the render geometry of one octree region, and the world's list of them.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct entlinkrecord;
struct occlusionquery;

// A vertex array covers the octree region rooted at the cell whose
// cubeextra points to it. Arrays nest: an array's parent is the array of the
// nearest enclosing region. The renderer owns every array; the cell's
// pointer is cleared by whoever frees it. Main thread only.
struct vertexarray
{
    vertexarray *parent;
    dynarray<vertexarray *> children;
    // entlinkrecords of the region holding mapmodels (a record is listed
    // while its mapmodel list is non-empty)
    dynarray<entlinkrecord *> mapmodels;
    // combined bounding box; bbmin[0] == -1 marks it stale
    int32_t bbmin[3];
    int32_t bbmax[3];
    // bit 0 the region holds merged polygons, bit 1 faces absorbed into them
    uint8_t mergeflags;

    // ---- visibility: the region's cell and batch count as the build sets
    // them, and what the frustum walk writes each frame (visibility.cpp) ----
    int32_t origin[3];        // corner of the region's cell
    int32_t size;             // edge of the region's cell
    int32_t opaquebatches;    // opaque texture batches; 0 without world geometry
    vertexarray *next;        // next array of the visible list
    int32_t distance;         // from the camera to bbmin..bbmax, whole units
    uint8_t frustumclass;     // 0..3 frustum class, plus 4 when the PVS hides it
    uint8_t occlusionstate;   // the opaque pass's query state
    occlusionquery *query;    // null when none
};

enum
{
    VA_MERGED = 1,
    VA_ABSORBED = 2
};

// Every vertex array of the world, in list order.
extern dynarray<vertexarray *> worldvertexarrays;
// The arrays without a parent, the roots of the tree, in list order.
extern dynarray<vertexarray *> toplevelvas;
// The cube size of one vertex-array region, and whether t-joints are filled
// when the arrays are built.
extern int32_t vacubesize, filltjoints;

// A new empty array nested in parent (may be null; then it is also a
// top-level array), appended to the list.
vertexarray *newvertexarray(vertexarray *parent);
// Removes the array from the list; with relink also from its parent's
// children, handing its own children to that parent. Its mapmodel records go
// to the parent. Frees it; null is ignored.
void freevertexarray(vertexarray *va, bool relink);
