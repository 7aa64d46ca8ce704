// The map-model pass: the visible map models drawn in groups per octree leaf, nearest first, under occlusion queries.
#pragma once

#include "base/dynarray.h"

// The map models of the visible world are drawn per entity-link record of
// an octree leaf (a group): the visible groups nearest first, every
// `oqmm`-th of them under a query; groups found hidden by their query are
// drawn no longer but re-tested each frame by a query on their box. A
// group keeps its query and distance (renderwords[0], -1 hidden) across
// frames. The lists are this frame's, rebuilt by drawmapmodels.

struct liveentity;
struct entlinkrecord;

// Builds this frame's list of map-model groups from the visible arrays,
// marking the entities to draw.
void findvisiblemapmodels(dynarray<liveentity *> &entities);
// Draws one map-model entity.
void drawmapmodelentity(liveentity *e);
// The map-model pass of the main view, the minimap and environment maps.
void drawmapmodels();
// The map models seen in a water view or the glare scene, after drawmapmodels.
void drawreflectedmapmodels();
// The groups of this frame in list order: visible ones nearest first, then the hidden.
const dynarray<entlinkrecord *> &mapmodelgroups();
