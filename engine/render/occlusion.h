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
