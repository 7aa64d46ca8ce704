// The lighting settings that maps carry and the settings of the lightmap textures.
#include "engine/lighting/lighting.h"
#include "engine/lighting/lighting_local.h"
#include "engine/script/assign.h"
#include "engine/script/ident.h"

INTVARX(lightprecision, IDF_MAPSETTING, 1, 32, 1024, nullptr);
INTVARX(lighterror, IDF_MAPSETTING, 1, 8, 16, nullptr);
INTVARX(bumperror, IDF_MAPSETTING, 1, 3, 16, nullptr);
INTVARX(lightlod, IDF_MAPSETTING, 0, 0, 10, nullptr);
// stored with the renderer, which reads it (engine/render/lightmaps.h);
// registered here with its hook
[[maybe_unused]] static const int32_t ambientregistered = ambient =
    registerintvar("ambient", 1, 0x191919, 0xFFFFFF, &ambient, ambientchanged, IDF_MAPSETTING | IDF_HEX);
INTVARX(skylight, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, skylightchanged);
// stored with the renderer, which reads it (engine/render/lightmaps.h);
// registered here with its hook
static int32_t fullbrightregistered = registerintvar("fullbright", 0, 0, 1, &fullbright, fullbrightchanged, 0);
INTVARX(fullbrightlevel, 0, 0, 128, 255, fullbrightlevelchanged);
INTVARX(convertlms, 0, 0, 1, 1, lightmaptexturelayoutchanged);
INTVARX(roundlightmaptex, 0, 0, 4, 16, lightmaptexturelayoutchanged);
INTVARX(lightcompress, 0, 0, 3, 6, nullptr);
INTVARX(lerpangle, IDF_MAPSETTING, 0, 44, 180, nullptr);
INTVARX(lerpsubdiv, IDF_MAPSETTING, 0, 2, 4, nullptr);
INTVARX(lerpsubdivsize, IDF_MAPSETTING, 4, 4, 128, nullptr);

// Registered here so that the GL set-up can tune it to the hardware before
// the configuration runs (the renderer's such settings are in
// engine/render/lightmaps.cpp).
INTVARX(batchlightmaps, 0, 0, 4, 256, lightmaptexturelayoutchanged);

static void dumplmscommand()
{
    if(overridingwriterefused("dumplms"))
        return;
    dumplms();
}
SCRIPTCOMMANDN(dumplms, dumplmscommand, "");
