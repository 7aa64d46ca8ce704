// The least of the water and material drawing that the frame and the water views call: no water or material surface yet.
#include <GL/gl.h>

#include "engine/water/water.h"

void gatherwaterplanes()
{
}

void renderwatertextures()
{
}

void drawwatersurfaces()
{
}

void drawmaterialsurfaces()
{
}
