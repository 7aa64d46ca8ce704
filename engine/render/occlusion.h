// Occlusion queries: the two frame pools of hardware queries, reading their verdicts, query boxes and whether the world hides a box.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

struct dynent;

// Each frame takes its queries from one of two pools (flipquerypools
// switches at the start of the main view's opaque pass), so a query issued
// in frame n is read in frame n + 1 and handed out again in frame n + 2.
// An owner keeps a query pointer and trusts it only while the query's owner
// is still itself; clearqueryowners (after every vertex-array rebuild) and
// deletequeries (GL release) make every owner take a new one. The GL names
// of a pool are made lazily, at most MAXQUERIES per pool, and kept until
// deletequeries. Main thread only, with the GL context current.

enum
{
    MAXQUERIES = 2048
};

struct occlusionquery
{
    void *owner;    // null: the result must no longer be trusted
    uint32_t id;    // GL query name
    int32_t result; // -1 until read, then the samples that passed
};

// Settings (registered with the renderer's settings).
extern int32_t oqfrags, oqwait, oqmm, oqdist, oqgeom, zpass;

// ---- pools ----
// A fresh query of the current pool for the owner; null when the pool
// already handed out MAXQUERIES this frame.
occlusionquery *newocclusionquery(void *owner);
// Whether the query's owner was hidden: fewer than `oqfrags` samples passed.
// A result not yet available counts as visible (and stays unread) with
// nowait or `oqwait` 0; otherwise the read waits for it.
bool occlusionqueryhidden(occlusionquery *q, bool nowait);
// Starts a new frame's pool: the other pool, its handed-out queries ownerless.
void flipquerypools();
// Forgets the owner of every created query of both pools.
void clearqueryowners();
// Deletes every GL query name of both pools and empties them.
void deletequeries();
// Queries handed out by the current pool.
int queriesused();

// ---- drawing ----
// Draws the faces of the box origin..origin+size that face the camera
// position, as one quads primitive; nothing when the camera is inside.
void drawquerybox(const int32_t *origin, const int32_t *size, const float *camera);
// Whether the octree's vertex arrays hide the box: false for a box that
// reaches outside the world (any coordinate below 0 or past it).
bool boxoccludedbyworld(const int32_t *origin, const int32_t *size);

// ---- map models (mapmodelpass.cpp) ----
//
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
