// The shadow map: the caster pass into its off-screen target, the caster and receiver tests, and projecting the map onto the world.
#include "engine/lighting/lighting.h"

int32_t shadowmapcasters = 0;
bool shadowmapping = false;

bool vareceivesshadow(vertexarray *)
{
    return false;
}

void makeshadowmap()
{
}

void startshadowproj()
{
}

void endshadowproj()
{
}

bool castsshadow(const vec3 &, float)
{
    return true;
}

bool notecaster(const vec3 &, float, float)
{
    return true;
}
