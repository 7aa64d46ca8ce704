// Environment-map lookups for models: every point takes the sky's map until the map's own are built.
#include "engine/texture/envmaps.h"

int nearestenvmap(const vec3 &)
{
    return 2;
}

uint32_t envmapbyindex(int)
{
    return 0;
}
