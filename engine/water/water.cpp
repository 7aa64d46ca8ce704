// Water planes, the reflection view flag and the water and lava colours that maps carry.
#include "engine/water/water.h"

#include "engine/script/ident.h"

INTVARX(watercolour, IDF_MAPSETTING | IDF_HEX, 0, 0x144650, 0xFFFFFF, nullptr);
INTVARX(waterfallcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, nullptr);
INTVARX(lavacolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFF4000, 0xFFFFFF, nullptr);

bool reflecting = false;

void releasereflections()
{
    // reflection textures are made by the renderer, which keeps none yet
}
