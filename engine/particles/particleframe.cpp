// The least of the grass the frame calls: nothing is drawn yet.
#include "engine/particles/particles.h"

#include "engine/lighting/lighting.h"
#include "engine/render/renderframe.h"

void buildgrass()
{
}

void drawgrass()
{
}
