// Dynamic lights, the shadow map and glare as the world passes see them: the flags and queries, with no light or target made yet.
#include "engine/lighting/lighting.h"
#include "engine/render/vertexarray.h"
#include "engine/script/ident.h"

INTVARP(blobs, 0, 1, 1);

int32_t shadowmapcasters = 0;
bool shadowmapping = false;
bool glareview = false;

int gatherdynlights()
{
    // no dynamic light is ever added yet
    return 0;
}

void dynlightmaskforva(vertexarray *va)
{
    va->dynlightmask = 0;
}

int dynlightuniforms(vertexarray *)
{
    return 0;
}

bool vareceivesshadow(vertexarray *)
{
    // the shadow-map target is not made yet, so nothing receives it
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

void castblob(int, const vec3 &, float, float)
{
    // no blob shadow is drawn yet
}

void endblobs()
{
}

void dynlightat(const vec3 &, float *, float *, bool)
{
    // gatherdynlights chooses none yet, so none reaches any point
}

bool castsshadow(const vec3 &, float)
{
    // without a shadow-map target every caster is inside it
    return true;
}

bool notecaster(const vec3 &, float, float)
{
    return true;
}

void agedynlights()
{
}

void makeglare()
{
    // the glare target is not made yet
}

void blendglare()
{
}
