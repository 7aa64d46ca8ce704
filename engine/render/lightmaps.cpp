// The light the renderer reads: the lightmap pages and textures, the light colours, the neutral light, the sun's direction, and the light settings the GL set-up tunes.
#include "engine/render/lightmaps.h"

#include "engine/script/ident.h"

dynarray<lightmappage> lightmappages;
dynarray<lightmapgltexture> lightmapgltextures;
dynarray<lightmapgltexture> &lightmaptextures = lightmapgltextures;

// Per map, set by setuplighting and the setting hooks.
uint8_t ambientrgb[3] = {0x19, 0x19, 0x19};
uint8_t skylightrgb[3] = {0, 0, 0};
bool fullbrightlighting = false;
// (their defaults, as the lighting registers them)
int32_t ambient = 0x191919;
int32_t fullbright = 0;
int32_t sunlight = 0;
vec3 sunlightdir = {0, 0, 1};

// Shadow map, dynamic lights and glare: registered here so that the GL
// set-up can tune them to the hardware before the configuration runs; the
// effects that read them come later.
INTVARP(shadowmap, 0, 0, 1);
INTVARP(ffdynlights, 0, 5, 63);
INTVARP(maxdynlights, 0, 3, 5);
INTVARP(glare, 0, 0, 1);
