// The lighting settings that maps carry.
#include "engine/script/ident.h"

// Registered here so that maps keep them; the lightmap computation that
// reads them comes later.
INTVARX(lightprecision, IDF_MAPSETTING, 1, 32, 1024, nullptr);
INTVARX(lighterror, IDF_MAPSETTING, 1, 8, 16, nullptr);
INTVARX(bumperror, IDF_MAPSETTING, 1, 3, 16, nullptr);
INTVARX(lightlod, IDF_MAPSETTING, 0, 0, 10, nullptr);
INTVARX(ambient, IDF_MAPSETTING | IDF_HEX, 1, 0x191919, 0xFFFFFF, nullptr);
INTVARX(skylight, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, nullptr);
INTVARX(fullbright, 0, 0, 0, 1, nullptr);
INTVARX(lerpangle, IDF_MAPSETTING, 0, 44, 180, nullptr);
INTVARX(lerpsubdiv, IDF_MAPSETTING, 0, 2, 4, nullptr);
INTVARX(lerpsubdivsize, IDF_MAPSETTING, 4, 4, 128, nullptr);

// Shadow map, dynamic lights and glare: registered here so that the GL
// set-up can tune them to the hardware before the configuration runs; the
// effects that read them come later.
INTVARP(shadowmap, 0, 0, 1);
INTVARR(smoothshadowmappeel, 0);
INTVARX(batchlightmaps, 0, 0, 4, 256, nullptr);
INTVARP(ffdynlights, 0, 5, 63);
INTVARP(maxdynlights, 0, 3, 5);
INTVARP(glare, 0, 0, 1);

bool shadowmapping = false;
bool glaring = false;
