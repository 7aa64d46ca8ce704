// The least of the particle, decal and grass drawing the frame calls: nothing is drawn yet, and particles are spawned once per frame.
#include "engine/particles/particles.h"

#include "engine/lighting/lighting.h"
#include "engine/render/renderframe.h"

void drawparticles(bool)
{
}

void drawdecals(bool)
{
}

void buildgrass()
{
}

void drawgrass()
{
}

void renderdepthfxtarget()
{
}

bool canspawnparticles()
{
    return !bodiesdrawn && !shadowmapping;
}
