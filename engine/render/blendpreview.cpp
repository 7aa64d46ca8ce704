// The blend brush preview projected onto the world.
#include "engine/render/render.h"

void drawblendbrushpreview(unsigned int, float, float, float, float)
{
    // the projection onto the world geometry comes with the world's extra passes
}
