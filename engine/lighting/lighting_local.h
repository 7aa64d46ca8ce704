// Internals of the lighting shared between its files: the hooks of the lighting settings and the walk of the smoothed normals.
#pragma once

#include <cstdint>

// Grey expansion of `ambient` and `skylight` and their byte colours.
void ambientchanged();
void skylightchanged();
// Re-uploads the bright reserved texel and sets lighting up again.
void fullbrightlevelchanged();
// Sets lighting up again and relights entities, when textures exist.
void fullbrightchanged();
// `convertlms`, `batchlightmaps`, `roundlightmaptex`: the textures are built anew.
void lightmaptexturelayoutchanged();

// The walk of calcsmoothnormals over the t-joint records the world holds
// now (calcsmoothnormals collects them first), on threads as there.
void gathersmoothnormals(bool tjoints, int threads);
// A digest of the smoothed normals' table as it is laid out: the groups
// bucket by bucket in chain order with their counts and list heads, then
// every vertex normal and t-joint normal in order (a t-joint's groups by
// their positions). Two gatherings that differ in any order differ here.
uint64_t smoothnormalsdigest();

// ---- lightmap computation (one worker on the main thread) ---------------------------

#include "engine/lighting/lighting.h"
#include "engine/physics/raycast.h"

struct blendlookup;
struct slot;
struct vslot;

enum
{
    LM_MAXSIDE = 132,                  // 128 texels and blur margins
    LM_RINGSIZE = 2 * 1024 * 1024,     // all surfaces of one job fit
    LM_SAMPLES = (LM_MAXSIDE + 1) * (LM_MAXSIDE + 1) * 4
};

// A column of the light cache: the light entities that may reach it, in
// entity order. The shared cache and each lightmap worker's copies of its
// columns hold them.
struct lightcachecell
{
    int32_t x, y;
    // x of -1 is also a real column left of the origin, so emptiness is kept
    // apart from it
    bool filled;
    dynarray<int32_t> lights;
};

// The entry of column (cx, cy) in a table of that many entries (a power of
// two).
int lightcacheentry(int cx, int cy, int entries);

enum
{
    LM_WORKERCOLUMNS = 256 // columns one worker keeps, colliding ones evict each other
};

struct lightworker
{
    uint8_t *ring;
    int32_t ringstart, ringused; // oldest byte in use and bytes in use (wrapping)
    pendinglightmap *oldest, *newest;
    pendinglightmap *first;      // first record of the job being run
    cube *cell;
    uint8_t *colour;             // texels of the surface being computed
    uint8_t *skybuf;             // LM_MAXSIDE^2 x 4 bytes
    uint8_t *blurbuf;            // the same size
    float *samples;              // LM_SAMPLES float triples
    float *directions;           // LM_MAXSIDE^2 float triples: light directions of a bump surface
    int32_t kind, bpp, w, h, face, rotation;
    const vslot *vs;             // what the surface being computed shows
    const slot *sl;
    dynarray<const liveentity *> lights;
    lightcachecell *columns;     // LM_WORKERCOLUMNS of the light cache, copied this run
    clipcache *clips;
    blendlookup *blend;          // this worker's cursor into the blend map
    bool stop;                   // read by the worker while others set it: atomic access only
    bool waiting;                // asleep on cond until the merge frees ring space
    struct SDL_cond *cond;
};

struct lightjob
{
    int32_t x, y, z, size, mask;
    int32_t stamp;           // blocks walked when the job was made
    cube *cell;
    cubeextra *newext;
    pendinglightmap *result; // first kept record, LIGHTJOB_NONE none, null not done
    lightworker *worker;
};
#define LIGHTJOB_NONE ((pendinglightmap *)intptr_t(-1))

void initlightworker(lightworker &worker);
void freelightworker(lightworker &worker);
// Computes the lit faces of one job into the worker's ring and the job's new
// extension.
pendinglightmap *lightcell(lightworker &worker, lightjob &job);
// Lays a texel grid over one face (3 to 8 vertices) and computes it; the
// codes: 0 no lightmap, 1 ambient and transparent, 2 ambient, 3 lit and
// transparent, 4 lit, 5 lit and partly transparent. With blendonly only the
// blend layer's alpha is computed: 1 transparent, 2 opaque, 5 mixed.
int lightsurface(lightworker &worker, const vec3 *planes, int planecount, const vec3 *positions, const vec3 *normals,
                 int count, facevertex *records, bool blendonly);
// A record of w x h texels (and their directions for a bump kind) in the
// worker's ring, waiting for the merge to free space when the ring is full;
// null when the worker is stopped or the ring cannot hold it.
pendinglightmap *reservelightrecord(lightworker &worker, int w, int h, int bpp);
// Gives up the worker's newest record.
void droplightrecord(lightworker &worker, pendinglightmap *record);
// Frees the lightmap workers and their buffers.
void freelightworkers();
// The first worker of the pool, made when the pool is empty, reset for a run
// on the main thread (blend relighting).
lightworker &mainlightworker();
// Empties the worker's ring and clears its flags and clip cache.
void resetlightworker(lightworker &worker);
// Finds an identical small lightmap in the reuse table or places the
// lightmap into a page (a new small one joins the table); false, with lmid
// 0, when there is no room. reused tells whether nothing was written.
bool placeorreuselightmap(const pendinglightmap &pending, lightmapplacement &placement, bool &reused);
// Index of the page the progress preview shows, -1 none; a new page becomes it.
extern int32_t lightprogresspage;
