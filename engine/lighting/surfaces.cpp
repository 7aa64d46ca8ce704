// Face surface records of octree cells.
#include "engine/lighting/lighting.h"

void defaultsurfaces(cube *cell)
{
    cubeextra *ext = growcubeextra(cell, 0, false);
    for(int i = 0; i < 6; i++)
        ext->surfaces[i] = DEFAULTSURFACE;
}
