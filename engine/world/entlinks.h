// Entity links of octree cells: the per-cell record of the entities linked into it.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct cube;
struct occlusionquery;

// A cell's entity-link record hangs from its cubeextra and exists only while
// one of its lists is non-empty. Mapmodels whose model is loaded are kept
// apart with their box (clipped to the cell) so the renderer can cull and
// draw them per region. Main thread only.
struct entlinkrecord
{
    dynarray<int32_t> mapmodels; // entity indices of linked, loaded mapmodels
    dynarray<int32_t> others;    // indices of every other linked entity
    occlusionquery *query;       // the renderer's; null whenever the record changes
    int32_t renderwords[3];      // the renderer's; linking leaves them alone
    int32_t origin[3];
    int32_t size;
    int32_t bbmin[3];
    int32_t bbmax[3];
};

// Unlinks every entity linked into the cell and frees its link record; a
// cell without an extension or record is left alone. Called whenever a
// cell's children or extension are freed.
void unlinkcubeents(cube *cell);
