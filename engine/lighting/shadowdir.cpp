// What the geometry build asks of the lighting afterwards: the entity relighting.
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/world/entities.h"

void shadeentities(bool force)
{
    if(!force && !entitylightpending)
        return;
    for(liveentity *e : gameentities())
        if(e)
            shadeentity(e, 8);
    entitylightpending = false;
}
