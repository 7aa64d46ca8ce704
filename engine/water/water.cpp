// Water planes, the reflection view flag and the water and lava colours that maps carry.
#include "engine/water/water.h"

#include "engine/script/ident.h"

INTVARX(watercolour, IDF_MAPSETTING | IDF_HEX, 0, 0x144650, 0xFFFFFF, nullptr);
INTVARX(waterfallcolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, nullptr);
INTVARX(lavacolour, IDF_MAPSETTING | IDF_HEX, 0, 0xFF4000, 0xFFFFFF, nullptr);

INTVARX(waterfog, IDF_MAPSETTING, 0, 150, 10000, nullptr);
INTVARX(lavafog, IDF_MAPSETTING, 0, 50, 10000, nullptr);

// The water views' settings; the GL set-up may turn the first three off.
INTVARP(waterreflect, 0, 1, 1);
INTVARP(waterrefract, 0, 1, 1);
INTVARP(waterfallrefract, 0, 0, 1);
INTVARP(waterfade, 0, 1, 1);
INTVARP(reflectdist, 0, 2000, 10000);

bool reflecting = false;
int32_t refracting = 0;
bool alphamasking = false;
// no reflection is drawn before the water views exist
int32_t waterreflectionsused = 0;

void releasereflections()
{
    // reflection textures are made by the renderer, which keeps none yet
}

// Every variant of a liquid has the map's one colour and fog distance until
// maps carry colours per variant.
static void splitcolourbytes(int32_t colour, uint8_t *bytes)
{
    bytes[0] = uint8_t((colour >> 16) & 0xFF);
    bytes[1] = uint8_t((colour >> 8) & 0xFF);
    bytes[2] = uint8_t(colour & 0xFF);
}

void watercolourof(int, uint8_t *bytes)
{
    splitcolourbytes(watercolour, bytes);
}

int waterfogof(int)
{
    return waterfog;
}

void lavacolourof(int, uint8_t *bytes)
{
    splitcolourbytes(lavacolour, bytes);
}

int lavafogof(int)
{
    return lavafog;
}
