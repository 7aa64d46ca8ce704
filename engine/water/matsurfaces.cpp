// Material surfaces of the vertex arrays: collecting, compacting and preparing them (the least until water surfaces are drawn).
#include "engine/water/water.h"

void addcubematsurfaces(cube *, int, int, int, int, dynarray<materialquad> &)
{
    // no material surface is drawn yet, so a cell adds no quads
}

int compactmatsurfaces(materialquad *, int count)
{
    return count;
}

void preparematerialsurfaces(int, int)
{
    // nothing is prepared while no material surface is drawn
}
