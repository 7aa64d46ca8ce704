// Fixed-function extra passes: what did not fit into the lightmap pass (environment maps, glow) and the lighting passes of their own (caustics, shadow-map projection, dynamic lights), blended over the opaque world.
#pragma once

#include <cstdint>

struct worldrenderstate;
struct vertexarray;

// On render path 0 the lightmap pass holds only as many features as there
// are texture units; drawworldgeometry then runs these passes over the same
// visible arrays, entered with depth test GL_LEQUAL, depth writes off and
// blending on, after endworldgeometry (unit 0 active, 2D texturing on). The
// two falloff textures of the dynamic-light pass are made on its first run
// and deleted by releaseffpasses (the GL reset). Main thread only, with the
// GL context current.

// ---- falloff textures (0 until the first dynamic-light pass) ----
// 64 x 64 GL_ALPHA: 255 (1 - x^2 - y^2) over x, y in -1..1, 0 outside the disc.
extern uint32_t falloffxytexture;
// 64 GL_ALPHA texels: 255 z^2 over z in -1..1.
extern uint32_t falloffztexture;

// ---- settings (registered with the renderer's settings) ----
extern int32_t dbgffsm, dbgffdl, ffdlscissor;

// ---- the passes ----
// Runs, in order, the environment-map, glow, caustics, shadow-map and
// dynamic-light passes that this frame needs; lights is the count
// gatherdynlights gave. The caller restores fog colour, blending, depth
// writes and the depth test.
void drawffextrapasses(worldrenderstate &state, float causticspass, bool fogged, int lights);
// The shadow-receiving second runs of an array's opaque lists, for the
// shadow-map pass (positions only; the projection supplies the colour).
void drawshadowrun(worldrenderstate &state, vertexarray *va);
// Deletes the falloff textures; they are made again on next use.
void releaseffpasses();
