// Dynamic lights: the live lights of shots and explosions, their ageing, the frame's visible lights, per-array masks, shader parameters and the light at a point.
#pragma once

#include <cstdint>

#include "base/geom.h"

struct vertexarray;

// Short-lived point lights of shots and explosions. activedynlights keeps
// them in ascending order of expiry (a newer light after an older one of
// the same expiry); owner is a body the light follows, not owned. Main
// thread only.
enum
{
    dynlightshrink = 1, // radius shrinks during the fade-out
    dynlightexpand = 2, // radius grows over the whole life
    dynlightflash = 4   // peak radius and colour from the start
};

struct dynamiclight
{
    float position[3], hudposition[3];
    float peakradius, startradius, radiusnow, cameradistance;
    float peakcolour[3], startcolour[3], colournow[3];
    int32_t fademillis, peakmillis, expiremillis, lightflags;
    const void *owner;
};

// Lights farther than this from the camera are neither made nor gathered.
extern int32_t dynlightdist;
// On render path 0: `ffdynlights` and at least 3 texture units; on the
// shader paths: `maxdynlights`.
bool dynlightsenabled();
// A light living fademillis + peakmillis from now; nothing while lights are
// off, beyond `dynlightdist` or for a radius of 0 or less. startcolour may
// be null (black).
void newdynlight(const float *position, float radius, const float *colour, int fademillis, int peakmillis, int flags, float startradius,
                 const float *startcolour, const void *owner);
// Removes the lights of owner; with null, every light that has an owner.
void dropownedlights(const void *owner);
// The live lights in expiry order; null past the end.
int dynlightcount();
const dynamiclight *dynlightentry(int i);
// Removes every light.
void cleardynlights();

// Chooses this frame's visible lights (at most 63, nearest first, only
// those touching the world; on render path 0 the `ffdynlights` nearest);
// their count, 0 while lights are off.
int gatherdynlights();
// The gathered light of that index; false, writing nothing, out of range.
bool visibledynlight(int index, float *position, float *radius, float *colour);
// Stores in the array the mask of the gathered lights touching its geometry
// box: up to `maxdynlights` 6-bit groups of index + 1, nearest first.
void dynlightmaskforva(vertexarray *va);
// Puts the "dynlight%dpos/color/offset" parameters of the array's lights;
// their count (0 when none).
int dynlightuniforms(vertexarray *va);

// ---- the light at a point (model drawing asks) and the ageing ------------------

// Adds the live lights reaching the point to colour (direction is left
// alone); with hud each light is measured from its first-person position.
void dynlightat(const vec3 &o, float *colour, float *direction, bool hud);
// Per frame: drops expired dynamic lights, lets the game add its one-frame
// lights and track owned ones, and ages them all.
void agedynlights();
