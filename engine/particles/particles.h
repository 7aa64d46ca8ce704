// Particle and decal services the entity code and the world lifecycle use.
#pragma once

#include <cstdint>

#include "base/geom.h"

// Grass and the soft-particle depth target's settings, tuned by the GL
// set-up to the hardware.
extern int32_t grass, fpdepthfx, depthfxsize, depthfxrect, depthfxfilter, blurdepthfx, debugdepthfx;

// Empties the list of emitters built from the map's particle entities; it is
// rebuilt on the next particle update. Main thread only.
void invalidateemitters();
// Removes every particle and marks the emitters for rebuilding.
void resetparticles();
// Removes every decal.
void resetdecals();
// Once per frame after the game update: emission timing, the emitters near
// and in view (with the emissions they missed while culled), light flares
// and, in edit mode, entity labels and markers.
void tickparticles();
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
// around the centre, facing the normal (pointing away from the surface hit);
// subimage picks a quarter of the blood atlas. Nothing is made for a set
// outside 0..2, a NaN centre, normal or radius, a radius of 0 or less, a
// centre farther than maxdecaldistance beyond the radius, or one that
// touches no surface. Main thread only.
void spawndecal(int set, const float *centre, const float *normal, float radius, const uint8_t *colour, int subimage);
// (Re)allocates the decal rings and loads their textures: at start-up and
// when maxdecaltris changes; every decal is lost.
void setupdecals();
// Expires and fades (with fade, main view only), then draws the three sets.
void drawdecals(bool fade);

// ---- particles ---------------------------------------------------------------------

// Gives every kind its slots (maxparticles, fewparticles): after GL is up
// and when either changes; array kinds lose their particles.
void setupparticles();
// Deletes the renderers' own GL objects (GL reset).
void releaseparticlegl();
// Updates and draws every kind; mainview true only in the main view.
void drawparticles(bool mainview);
// False once the frame's bodies were drawn (bodiesdrawn) or while the shadow
// map is drawn: views drawing the game again spawn nothing.
bool canspawnparticles();

// Spawning. Kinds are 0..23; colours 0xRRGGBB; fades in ms. Nothing is made
// for a kind outside the table or a non-finite point, and nothing at all
// while canspawnparticles is false. Radii and fades below 1 count as 1.
void splashparticles(int kind, int count, int fade, const vec3 &origin, int colour, float size, int radius, int gravity);
// splashparticles on emission frames only, once in `delay` tries.
void periodicsplashparticles(int kind, int count, int fade, const vec3 &origin, int colour, float size, int radius, int gravity, int delay);
void trailparticles(int kind, int fade, const vec3 &from, const vec3 &to, int colour, float size, int gravity);
// A streak from `from` to `to` that follows owner (may be null).
void tapeparticle(const vec3 &from, const vec3 &to, int fade, int kind, int colour, float size, void *owner);
// A fade below 0 lives 20 ms per unit of growth.
void fireballparticle(const vec3 &origin, float maxsize, int kind, int fade, int colour, float size);
// A text the caller keeps alive for the particle's whole life (a literal).
void statictextparticle(const vec3 &origin, const char *text, int kind, int fade, int colour, float size, int gravity);
// A text copied for the particle and freed with it.
void textparticle(const vec3 &origin, const char *text, int kind, int fade, int colour, float size, int gravity);
// Cell (column, row) of the 4 x 4 icon atlas.
void iconparticle(const vec3 &origin, int column, int row, int kind, int fade, int colour, float size, int gravity);
// A meter filled to fraction (0..1).
void meterparticle(const vec3 &origin, float fraction, int kind, int fade, int colour, int fillcolour, float size);
void areaparticles(int kind, const vec3 &origin, float radius, float height, int colour, int density, float scale, float speed, float fade, int gravity);
// Drops the particles that follow owner, or all followers with null.
void forgetparticleowner(const void *owner);

// ---- grass and the depth target ----------------------------------------------------------

// Generates and draws the grass of the visible grassy surfaces.
void buildgrass();
void drawgrass();
// Renders the soft-particle depth texture when it is used (soft particles
// on, a shader path): before the particles of the frame are drawn.
void renderdepthfxtarget();
// Drops the depth texture's GL objects; the next frame makes them again
// (GL reset, and the settings that change its size or format).
void releasedepthfx();
// The depth texture in the HUD's corner while debugdepthfx is set.
void drawdepthfxdebug();
