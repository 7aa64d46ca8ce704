// The crosshair slots and their lines in the saved configuration.
#include "engine/render/crosshair.h"

#include "base/stream.h"
#include "engine/script/value.h"

// nothing loads crosshair images before the texture loader exists
const char *crosshairnames[MAXCROSSHAIRS] = {};

void dumpcrosshairs(bytestream *f)
{
    for(int i = 0; i < MAXCROSSHAIRS; i++)
        if(crosshairnames[i])
            f->writeformatted("loadcrosshair %s %d\n", quotetext(crosshairnames[i]), i);
    f->writetext("\n");
}
