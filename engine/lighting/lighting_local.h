// Internals of the lighting shared between its files: the hooks of the lighting settings and the walk of the smoothed normals.
#pragma once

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
// now (calcsmoothnormals collects them first).
void gathersmoothnormals(bool tjoints);

// ---- lightmap computation (one worker on the main thread) ---------------------------

#include "engine/lighting/lighting.h"
#include "engine/physics/raycast.h"

struct blendlookup;

enum
{
    LM_MAXSIDE = 132,                  // 128 texels and blur margins
    LM_RINGSIZE = 2 * 1024 * 1024,     // all surfaces of one job fit
    LM_SAMPLES = (LM_MAXSIDE + 1) * (LM_MAXSIDE + 1) * 4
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
    int32_t kind, bpp, w, h, face, rotation;
    dynarray<const liveentity *> lights;
    clipcache *clips;
    blendlookup *blend;          // this worker's cursor into the blend map
    volatile bool stop;
    bool waiting;                // asleep on cond until the merge frees ring space
    struct SDL_cond *cond;
    struct SDL_Thread *thread;
};

struct lightjob
{
    int32_t x, y, z, size, mask;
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
// Lays a texel grid over one face and computes it; the codes: 0 no lightmap,
// 1 ambient and transparent, 2 ambient, 3 lit and transparent, 4 lit, 5 lit
// and partly transparent.
int lightsurface(lightworker &worker, const vec3 *planes, int planecount, const vec3 *positions, const vec3 *normals,
                 int count, facevertex *records);
// A record of w x h texels in the worker's ring, waiting for the merge to
// free space when the ring is full; null when the worker is stopped or the
// ring cannot hold it.
pendinglightmap *reservelightrecord(lightworker &worker, int w, int h, int bpp);
// Gives up the worker's newest record.
void droplightrecord(lightworker &worker, pendinglightmap *record);
// Frees the lightmap workers and their buffers.
void freelightworkers();
