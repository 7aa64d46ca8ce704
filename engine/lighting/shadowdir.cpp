// What the geometry build reads of the lighting: the shadow-map direction and the entity relighting after a build.
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/world/entities.h"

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

void shadeentities(bool force)
{
    if(!force && !entitylightpending)
        return;
    for(liveentity *e : gameentities())
        if(e)
            shadeentity(e, 8);
    entitylightpending = false;
}
