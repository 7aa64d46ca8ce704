// The view maps made again after a full geometry rebuild.
#include "engine/render/render.h"

#include "engine/render/minimap.h"

void regenerateviewmaps()
{
    refreshmaptextures();
}
