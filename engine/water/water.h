// Water services: what the world lifecycle uses when a map is left, and the reflection view flag.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// Deletes the reflection and refraction textures of every water plane and
// marks every plane free. Main thread only.
void releasereflections();

// True only while a water reflection view is drawn; the player's own body
// is drawn then.
extern bool reflecting;
// 0 outside refraction views, -1 while one is drawn with the camera at or
// above the water (and during the glare scene), 1 with it below.
extern int32_t refracting;
// While set, colour writes switched back on leave alpha writes off.
extern bool alphamasking;

// The colour bytes (red, green, blue) and the fog distance of a water or
// lava material's variant.
void watercolourof(int material, uint8_t *bytes);
int waterfogof(int material);
void lavacolourof(int material, uint8_t *bytes);
int lavafogof(int material);
extern int32_t watercolour, lavacolour, waterfog, lavafog;

// Settings of the water views, tuned by the GL set-up.
extern int32_t waterreflect, waterrefract, waterfallrefract, waterfade;
// Arrays farther than this are left out of reflections.
extern int32_t reflectdist;

// ---- material surfaces of the vertex arrays --------------------------------------------

struct cube;

// One visible quad of a material volume's surface, collected per region.
struct materialquad
{
    int32_t origin[3];
    uint16_t material;
    uint16_t skip;  // further quads of the same run
    uint8_t orient; // the face orientation the surface shows
};

// Appends the material quads of one cell's visible material faces.
void addcubematsurfaces(cube *cell, int x, int y, int z, int size, dynarray<materialquad> &quads);
// Sorts and merges one region's quads in place; the new count (never more).
int compactmatsurfaces(materialquad *quads, int count);
// Recomputes the material surfaces of the vertex arrays; (0, 0) all of them.
void preparematerialsurfaces(int first, int count);

// ---- material names and the sky --------------------------------------------------------

// The material value of a material name ("water", "glass2", "clip", ...),
// compared exactly; -1 for any other text.
int materialbyname(const char *name);
// The sky texture name, a map setting; "" for none.
extern char *skybox;

// ---- drawing the frame calls ---------------------------------------------------------------

// Whether the sky is drawn before the world this frame.
bool skyfirst();
// Skybox, clouds and fog dome out to farplane; first when drawn before the world.
void drawsky(int farplane, bool first);
// Collects the water planes of the visible arrays (none while the minimap is made).
void gatherwaterplanes();
// Renders the reflection and refraction textures of the planes that need them.
void renderwatertextures();
// The visible water surfaces; the lava, glass and waterfall surfaces.
void drawwatersurfaces();
void drawmaterialsurfaces();
