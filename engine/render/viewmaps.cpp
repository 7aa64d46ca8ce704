// The view maps made again after a full geometry rebuild.
#include "engine/render/render.h"

#include "engine/texture/envmaps.h"

void regenerateviewmaps()
{
    // the minimap is not made yet
    makeenvmaps();
}
