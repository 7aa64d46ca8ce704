// What the geometry build reads of the lighting: the lightmap textures, the shadow-map direction and the entity relighting after a build.
#include "engine/lighting/lighting.h"

dynarray<lightmaptexture> lightmaptextures;
float shadowmapdirection[3] = {0, 0, 1};

void guessshadowdir()
{
    // without a shadow map the light comes from straight above
    shadowmapdirection[0] = 0;
    shadowmapdirection[1] = 0;
    shadowmapdirection[2] = 1;
}

void staleblobs()
{
    // no blob shadow is cached yet
}

void shadeentities(bool)
{
    // entities are relit when their links change; nothing is pending here
}
