// Shadow rays: occlusion between a point and a light, with the shared or a private clip-plane cache.
#pragma once

#include "base/geom.h"
#include "engine/physics/raycast.h"

struct liveentity;

// A shadow ray walks the octree like raycastworld but only asks what
// occludes: the first solid cell surface or the first map model that casts
// shadows (always tested, filtered by rayshadow), and how far along. There
// is no size stop, no start skipping, and cells of alpha material never
// occlude; with rayskypass a face of texture slot 0 (the sky) lets the ray
// through. The last-hit record is never written.
//
// shadowray uses worldclipcache and belongs to the main thread.
// shadowraycached may run on any number of threads at once, each with a
// private cache no other thread uses meanwhile, while the main thread
// changes neither cells, entities, models, their trees nor alpha masks, and
// while activelightworkers is above 1 (so nothing loads or builds from the
// rays: a model without a tree casts no shadow, a texture without a mask
// is solid). newclipcache, resetlocalclipcache and freeclipcache are for
// the thread that owns the cache, never while another uses it. While a
// table of shared hulls is begun, the private caches take the hulls other
// threads made from it and add theirs.

// ---- rays ----------------------------------------------------------------------

// The distance along the ray (unit direction) to the first occluder. A value
// at or above maxdist means nothing occludes within it: exactly maxdist
// when the ray leaves the world or passes a sky face under rayskypass. A
// ray that misses the world box, or a non-finite origin or direction, gives
// maxdist when it is above 0, else -1. skip is an entity whose model is
// ignored (or null).
float shadowray(const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip);
// shadowray with a private cache in place of worldclipcache.
float shadowraycached(clipcache *cache, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip);

// ---- private caches --------------------------------------------------------------

// A new private cache whose entries match no cell until they are filled.
// Out of memory aborts.
clipcache *newclipcache();
// Invalidates every entry: the generation advances by 1; when it wraps to 0
// (always on the first reset of a new cache) every entry is cleared and it
// becomes 1.
void resetlocalclipcache(clipcache *cache);
// Frees the cache when there is one and sets the pointer to null.
void freeclipcache(clipcache **cache);

// ---- shared hulls ---------------------------------------------------------------

// Begins a table of hulls the private caches share, with room for about
// that many cells (at least 64, at most 65536; past that, caches make their
// own). The cells must not change until endsharedhulls, which frees it.
// Both are for the thread that starts the threads casting rays, while none
// of them does.
void beginsharedhulls(int cells);
void endsharedhulls();
