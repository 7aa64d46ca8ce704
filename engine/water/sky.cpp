// The sky's map settings.
#include "engine/script/ident.h"
#include "engine/water/water.h"

STRINGVARX(skybox, IDF_MAPSETTING, "", nullptr);
