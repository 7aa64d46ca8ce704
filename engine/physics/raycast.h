// Rays through the octree: the ray modes, the world ray caster and its variants, the last-hit record and the clip-plane cache.
#pragma once

#include <cstdint>

#include "base/geom.h"
#include "engine/world/world.h"

struct entlinkrecord;
struct liveentity;

// A ray walks the octree cell by cell from its origin along a unit
// direction, clips non-empty cells against their planes, optionally tests
// the models and entity boxes linked into the cells it passes, and returns
// the distance to the first thing that stops it. A mode word says what
// stops it. A miss is a returned maximum distance, not a flag. Reported
// surface distances lie 0.1 beyond the surface entered, inside it.
//
// A clipcache keeps the planes of cells so that a deformed cell's planes
// are computed once per generation. An entry is valid only while both its
// owner and its stamp match the look-up; the owner is compared, never
// dereferenced. `worldclipcache` is shared by the rays and the cell
// collision of the main thread: rays stamp generation + 1 and take the ray
// planes, collision stamps the (even) generation and takes the collision
// planes, so neither takes the other's entries. Every geometry change calls
// resetclipcache. Private caches (newclipcache, engine/physics/shadowray.h)
// stamp their generation itself.
//
// Threads: the rays, the last-hit record and worldclipcache belong to the
// main thread. The lightmap workers use shadowraycached with private
// caches; cachedcubeplanes on a cache of their own and the shared walk
// steps at the end of this header are safe from any thread.

// ---- ray modes ---------------------------------------------------------------------

enum
{
    rayentities = 0x01,    // search the entity links of the cells passed
    raymodels = 0x02,      // with rayentities: mapmodel triangles
    rayalphatest = 0x04,   // with both: textured triangles honour alpha masks
    rayentityboxes = 0x08, // with rayentities: entity boxes (editor picking)
    raystopglass = 0x10,   // stop at glass volumes
    rayskipstart = 0x20,   // nothing at distance 0 ends the ray
    raystopmaterial = 0x40, // stop at any material but air
    rayshadow = 0x80,      // shadow ray: shadow flags, shadow-only triangles
    raynosizestop = 0x100, // no stop at a non-empty cell of the given size
    rayskypass = 0x200     // shadow rays: a sky face lets the ray through
};

// ---- the last hit ---------------------------------------------------------------------

// Normal of the surface where the last world ray stopped: an axis unit
// vector against the ray at a cell boundary or box side, else the plane's
// normal; unchanged when the stop had no known surface.
extern vec3 rayhitnormal;
// Entity index, box face (0 for a model triangle) and distance of the last
// entity hit that improved the nearest hit of the link record tested.
extern int32_t pickentity;
extern int32_t pickface;
extern float pickdistance;

// ---- lightmap workers ------------------------------------------------------------

// Lightmap workers set up for the computation under way; 0 when none is set
// up. While it is above 1 the workers cast shadow rays and nothing that
// loads or builds (models, ray trees, alpha masks) may run from a ray test.
// The lighting sets it around its work.
extern int32_t activelightworkers;

// ---- clip-plane cache --------------------------------------------------------------------

enum
{
    CLIPCACHE_SIZE = 1024
};

struct clipcacheentry
{
    cubehull planes;
    const cube *owner; // compared only
    uint32_t stamp;
};

struct clipcache
{
    clipcacheentry entries[CLIPCACHE_SIZE];
    // Unsigned so that running past the top wraps without overflow; the
    // reset functions clear every entry when it wraps to 0.
    uint32_t generation;
    // Look-ups and the look-ups that had to compute the planes, for
    // statistics; they count on and wrap freely.
    uint32_t lookups;
    uint32_t fills;
};

extern clipcache worldclipcache;

// The cache entry a cell maps to: a hash of its address, so any cell of any
// block may be looked up.
int clipcacheslot(const cube *cell);
// The cell's planes from the cache, computed with cubeplanes (corner x, y,
// z, size, collide flag) into its entry when the owner or the stamp differ.
const cubehull &cachedcubeplanes(clipcache &cache, const cube *cell, int x, int y, int z, int size, uint32_t stamp, bool collide);
// Invalidates every entry of worldclipcache: the generation advances by 2;
// when that wraps to 0 every entry is cleared and it becomes 2. Called after
// every geometry change (rebuilds of the render geometry, cell edits).
void resetclipcache();

// ---- rays ------------------------------------------------------------------------------

// The distance along the ray to its first stop (see the modes); maxdist 0
// or less is unlimited; size is a cell edge that stops the ray (0 none);
// skip is an entity the entity and model tests ignore (or null). 0 for a
// zero direction (the last-hit record untouched); maxdist when above 0,
// else -1, for a ray that misses the world box and for a non-finite origin
// or direction. A result may exceed maxdist by less than one step.
float raycastworld(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int size, const liveentity *skip);
// raycastworld without a skipped entity, the result held to maxdist (when
// above 0); hitpoint = origin + direction * result.
float raycasthitpoint(const vec3 &origin, const vec3 &direction, vec3 &hitpoint, float maxdist, int mode, int size);
// Straight down: -1 at once for an origin at height 0 or below. The floor
// normal is written only for a hit within maxdist (maxdist 0 or less: any).
float raycastfloor(const vec3 &origin, vec3 &floornormal, int mode, float maxdist);
// True when nothing (world, model triangles, glass) lies between the two
// points; hitpoint is where the line was blocked, 0.1 inside the obstacle,
// else to. Equal points see each other, with hitpoint = from; a line with
// a non-finite end sees nothing, with hitpoint = from.
bool worldlineofsight(const vec3 &from, const vec3 &to, vec3 &hitpoint);
// The editor's pick: raycastworld, and with rayentities and rayentityboxes
// also the boxes of the linked entities outside the world. entity is the
// picked entity index when the nearest hit was that entity, else -1; face
// is its box face and means something only when entity is not -1.
float raycastpick(const vec3 &origin, const vec3 &direction, float maxdist, int mode, int size, int &face, int &entity);
// The mapmodels of one link record against a ray, as the shadow rays test
// them: 1e16 when links is previous; else the nearest hit above 0 of the
// linked mapmodels that previous does not list (skip passed over), 1e16
// when none is hit. previous may be null.
float raymodelsinleaf(const entlinkrecord *links, const entlinkrecord *previous, const vec3 &origin, const vec3 &direction, float maxdist, int mode, const liveentity *skip);

// ---- shared by the ray walks -------------------------------------------------------------

// Whether the values are all finite.
bool rayfinite(const vec3 &v);
// Per-axis inverse (1e16 for a zero component) and step sides (1 where the
// inverse is positive).
void rayinverse(const vec3 &direction, float *inverse, int *positive);
// Moves a point outside the world box onto the ray 0.1 inside it; false
// when the ray misses the box. point and dist are the walk's start.
bool rayenterworld(const vec3 &origin, const vec3 &direction, const float *inverse, float *point, float &dist);
// Clips the ray from point against a cell's planes and box. True when it
// meets the cell (the interval survives and ends at or after the point),
// with enter the entry distance from the point (-1e16 when the point lies
// inside), plane the index of the plane entered last or -1, and axis the
// box axis entered last or -1 (axis wins over plane when both are set).
bool rayclipcell(const cubehull &hull, const float *point, const vec3 &direction, const float *inverse, float &enter, int &plane, int &axis);
// Moves point 0.1 past the nearest face of the cell at lo (size wide) that
// the ray leaves through, adding the step to dist; the axis of that face.
int raystepcell(float *point, const float *direction, const int *lo, const int *positive, int size, const float *inverse, float &dist);
