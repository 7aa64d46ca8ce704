// Glare: the bright parts of the scene drawn into a small blurred target and added over the finished frame.
#include "engine/lighting/lighting.h"

bool glareview = false;

void makeglare()
{
}

void blendglare()
{
}
