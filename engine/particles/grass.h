// Grass: blades made each frame on the grassy triangles near the camera, in rows facing the viewer, and drawn back to front.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// Model. buildgrass runs once per frame: it empties the vertex and group
// arrays (their storage stays) and walks the visible vertex arrays' grass
// triangles. Around the camera eight wedges of 45 degrees each hold rows of
// blades anchored to world multiples of grassstep along the wedge's middle
// direction, so blades stay put while the camera moves. Each triangle that
// made blades opens one group; groups are sorted farthest first and
// drawgrass draws them in that order, in the main and the water views. The
// row offsets are drawn once; the wave table follows gamemillis. Main
// thread only.

struct grasstriangle;

extern int32_t grass, dbggrass, grassdist, grassheight, grassanimmillis, grassscale, grasscolour;
extern float grasstaper, grassstep, grassanimscale, grassalpha;
// The grasscolour bytes (red, green, blue); 0 means white.
extern uint8_t grassrgb[3];

// The GL vertex of a blade: position, colour, texture and lightmap
// coordinates.
struct grassvertex
{
    float pos[3];
    uint8_t colour[4];
    float u, v;
    float lmu, lmv;
};
static_assert(sizeof(grassvertex) == 32, "grass vertices are GL data of 32 bytes");

struct grassgroup
{
    const grasstriangle *tri;
    float dist; // camera to the triangle's centre
    uint32_t tex, lmtex; // GL names
    int32_t first;       // first vertex
    int32_t quads;
};

extern dynarray<grassvertex> grassverts;
extern dynarray<grassgroup> grassgroups;
// The texture offsets of successive rows, drawn once; the wave of each
// offset at the last build's gamemillis.
extern float grassoffsets[32], grasswaves[32];

// Appends the blades of one triangle of texture tex (source size xs by ys)
// for the camera at cam; the groups are not sorted. Exposed for tests and
// the benchmark; buildgrass calls it.
void buildgrasstriangle(const grasstriangle &g, const float *cam, uint32_t tex, int texw, int texh, uint32_t lmtex);
// Sets the wedges' bounds through cam, draws the row offsets once and
// brings the waves to gamemillis; the first step of every build.
void preparegrassframe(const float *cam);
// Sorts the groups farthest first.
void sortgrassgroups();
