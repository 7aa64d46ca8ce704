// Particle and decal services the entity code and the world lifecycle use.
#pragma once

#include <cstdint>

// Grass and the soft-particle depth target's settings, tuned by the GL
// set-up to the hardware.
extern int32_t grass, fpdepthfx, depthfxsize, depthfxrect, depthfxfilter, blurdepthfx;

// Empties the list of emitters built from the map's particle entities; it is
// rebuilt on the next particle update. Main thread only.
void invalidateemitters();
// Removes every particle and marks the emitters for rebuilding.
void resetparticles();
// Removes every decal.
void resetdecals();
// Runs every emitter for the seeding time and computes the emitter centres
// and radii (after a full geometry rebuild).
void seedallemitters();

struct liveentity;

// Writes the editor description of a particles entity into the 260-byte
// buffer: the type name and its attributes, some in hexadecimal (colours)
// by the effect kind in attr1. False, nothing written, for kinds 1, 2 and
// those outside 0..13.
bool particleattrinfo(const liveentity *e, char *buffer);

// ---- decals ------------------------------------------------------------------------

// A decal of set `set` (0 scorch, 1 blood, 2 bullet hole) on the world
// around the centre, facing the normal. Main thread only.
void spawndecal(int set, const float *centre, const float *normal, float radius, const uint8_t *colour, int subimage);

// ---- drawing the frame calls -----------------------------------------------------------

// All particle renderers and the decal sets; mainview false in the auxiliary views.
void drawparticles(bool mainview);
void drawdecals(bool mainview);
// Generates and draws the grass of the visible grassy surfaces.
void buildgrass();
void drawgrass();
// Renders the soft-particle depth texture when it is used.
void renderdepthfxtarget();
// False while the frame's bodies are drawn again (reflections, glare) or a
// shadow map is rendered: effects are spawned once per frame.
bool canspawnparticles();
